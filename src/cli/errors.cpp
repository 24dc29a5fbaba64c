/*
 * Builds and prints the framework's errors. A usage error starts as a bare message and gains its
 * usage line and hint when attach() is called; show() then prints them above the message. Both are
 * stored as text, so showing needs no context.
 */
#include "cli/errors.h"

#include <ostream>

#include "cli/context.h"
#include "cli/streams.h"
#include "term/sanitize.h"
#include "term/terminal.h"

namespace cli {

void Error::show(std::ostream& err) const { err << "Error: " << what() << "\n"; }

UsageError::UsageError(std::string message) : Error(std::move(message)) {}

void UsageError::attach(const Context& ctx) {
  // The first context attached wins, so outer commands cannot replace the inner one's usage line.
  if (attached_) return;
  attached_ = true;
  usage_ = ctx.usage();
  const auto& names = ctx.help_names();
  if (!names.empty()) hint_ = "Try '" + ctx.command_path() + " " + names.front() + "' for help.";
}

void UsageError::show(std::ostream& err) const {
  if (attached_) {
    err << usage_ << "\n";
    if (!hint_.empty()) err << hint_ << "\n";
    err << "\n";
  }
  Error::show(err);
}

UsageError bad_value(const std::string& param_hint, const std::string& message) {
  return UsageError("Invalid value for " + param_hint + ": " + message);
}

// Rendered now because show() receives no context.
NoArgsIsHelp::NoArgsIsHelp(const Context& ctx) : UsageError("Missing command."), help_(ctx.help()) {
  attach(ctx);
}

void NoArgsIsHelp::show(std::ostream& err) const {
  // The help was rendered for standard output; here it goes where colour may not be allowed.
  err << (term::color_allowed(is_terminal(err)) ? help_ : term::strip_sgr(help_));
}

}  // namespace cli
