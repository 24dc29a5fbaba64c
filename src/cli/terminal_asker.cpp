#include "cli/terminal_asker.h"

#include "cli/errors.h"
#include "term/terminal.h"
#include "ui/output.h"

namespace cli {

bool TerminalAsker::can_ask() const { return !ui::is_json() && term::is_terminal(io_.in); }

std::string TerminalAsker::ask(const std::string& question, bool hidden) {
  try {
    return term::prompt(question, hidden, io_);
  } catch (const term::Abort&) {
    throw Abort(Abort::Cause::EndOfInput);
  }
}

bool TerminalAsker::confirm(const std::string& question, bool default_yes) {
  try {
    return term::confirm(question, default_yes, io_);
  } catch (const term::Abort&) {
    throw Abort(Abort::Cause::EndOfInput);
  }
}

void TerminalAsker::unanswerable(const std::string& question, const std::string& reason) {
  if (nobody_here_) nobody_here_(question, reason);
  // A refusal that returned: nothing may wait for an answer, so the command stops here.
  throw Abort();
}

}  // namespace cli
