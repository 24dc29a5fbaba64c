/*
 * Hides credentials in texts before they are shown: masking comes first, then folding to one row
 * where the target asks for it.
 */
#include "service/kaggle_text.h"

#include "kaggle/credentials.h"
#include "kaggle/secret_text.h"
#include "term/sanitize.h"
#include "term/stream.h"
#include "ui/output.h"

namespace service {

KaggleText::KaggleText() : secrets_(kaggle::secrets_present()) {}

std::string KaggleText::masked(std::string_view text) const { return kaggle::hide_printed_secrets(text, secrets_); }

std::string KaggleText::shown(std::string_view text, const term::Stream& stream) const {
  std::string hidden = masked(text);
  // A pipe or file gets the masked text with its line breaks intact.
  return stream.is_terminal() ? term::single_line(hidden) : hidden;
}

std::string KaggleText::shown(std::string_view text) const { return shown(text, ui::human()); }

std::string KaggleText::one_row(std::string_view text) const { return term::single_line(masked(text)); }

// Builds a KaggleText per call, which gathers the credentials again; a loop should hold one object
// instead.
std::string shown_text(std::string_view text) { return KaggleText().shown(text); }

std::string shown_text(std::string_view text, const term::Stream& stream) { return KaggleText().shown(text, stream); }

std::string masked_text(std::string_view text) { return KaggleText().masked(text); }

}  // namespace service
