// Questions that never wait on somebody who is not there, and the reports that turn a
// failure escaping a command into output and an exit status.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace ui {

/// The variable that turns full failure reports on.
inline constexpr std::string_view TRACEBACK_ENV_VAR = "TOVRIN_TRACEBACK";

/// A question was reached that nobody present can answer (no terminal, or JSON mode).
/// An ordinary failure that ends a command with status 2; its message is the question.
class NeedsAnswer : public base::Error {
 public:
  /// `question` and `remedy` are trimmed; `reason` is "NEEDS_CONFIRMATION" (a yes/no) or
  /// "NEEDS_INPUT" (a typed value).
  explicit NeedsAnswer(std::string_view question, std::string_view remedy = "",
                       std::string reason = "NEEDS_CONFIRMATION");
  std::string kind() const override { return "NeedsAnswer"; }
  const std::string& question() const { return question_; }
  const std::string& remedy() const { return remedy_; }
  const std::string& reason() const { return reason_; }

 private:
  std::string question_;
  std::string remedy_;
  std::string reason_;
};

/// Whether a person could answer a question now: not in JSON mode, and standard input is a
/// terminal (a closed or failing standard input counts as none).
bool can_ask();

struct ConfirmOptions {
  bool default_answer = false;  ///< the answer to an empty reply (never taken off a terminal)
  std::string remedy;           ///< how to answer without being asked
};
/// A yes/no question on the terminal; throws NeedsAnswer ("NEEDS_CONFIRMATION") when
/// nobody can answer, base::Abort on end of input or Ctrl-C while waiting.
bool confirm(std::string_view question, const ConfirmOptions& options = {});

struct AskOptions {
  bool hide = false;  ///< do not echo the typed text
  std::string remedy;
};
/// A typed value; throws NeedsAnswer ("NEEDS_INPUT") when nobody can answer, base::Abort
/// on end of input or Ctrl-C while waiting.
std::string ask(std::string_view question, const AskOptions& options = {});

/// Reports a question nobody could answer (a failure envelope first in JSON mode, then an
/// error line and a note on standard error); returns 2.
int report_needs_answer(const NeedsAnswer& exc, const std::optional<std::string>& command = {});

/// Reports any other ordinary failure: a failure envelope first in JSON mode, then either
/// the full report (when traces are on) or one error line and a note naming
/// TRACEBACK_ENV_VAR, on standard error; returns 1.
int report_unexpected(const std::exception& exc, const std::optional<std::string>& command = {});

/// "Kind: first line of the message", or the kind alone for an empty message.
std::string one_line(const std::exception& exc);

/// True unless TOVRIN_TRACEBACK is unset or one of "", "off", "no", "0", "false".
bool traceback_enabled();

}  // namespace ui
