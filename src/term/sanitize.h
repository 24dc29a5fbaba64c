// Making text from outside (kernel logs, names and titles from Kaggle, file names) safe to
// show on a terminal: nothing in it may move the cursor, retitle the window, write the
// clipboard or fake a prompt.
#pragma once

#include <string>
#include <string_view>

namespace term {

struct SanitizeOptions {
  /// Keep "ESC [ … m" colour sequences (kernel log lines carry their own colours).
  bool keep_sgr = false;
  /// Keep line feeds; otherwise they are removed like any other control.
  bool keep_newlines = true;
  /// When a colour sequence was kept, end the text with a reset so it cannot bleed on.
  bool reset_after_sgr = true;
};

/// `text` without C0 and C1 controls (tab kept, line feed as the options say), DEL, and
/// without escape sequences of any kind (CSI, OSC, DCS, SOS, PM, APC, two-byte ESC forms,
/// and their 8-bit C1 introducers); ill-formed UTF-8 becomes U+FFFD. An unterminated string
/// sequence swallows the rest of the text, as a terminal would.
std::string sanitize(std::string_view text, const SanitizeOptions& options = {});

/// True when `sanitize` with these options would change nothing.
bool is_clean(std::string_view text, const SanitizeOptions& options = {});

/// `text` without any "ESC [ … m" sequence (and nothing else changed).
std::string strip_sgr(std::string_view text);

}  // namespace term
