#include "commands/terminal_check.h"

#include <unistd.h>

#include "base/env.h"
#include "base/text.h"
#include "term/terminal.h"

namespace commands {

bool interactive_ok(bool stdin_is_terminal, bool stdout_is_terminal) {
  if (auto no_repl = base::env::get(NO_REPL_ENV_VAR); no_repl && !base::env::is_false_value(*no_repl)) {
    return false;
  }
  std::string term = base::text::lower_ascii(base::text::strip(base::env::get_or("TERM", "")));
  if (term == "dumb") return false;
  return stdin_is_terminal && stdout_is_terminal;
}

bool interactive_ok() {
  return interactive_ok(term::is_terminal(STDIN_FILENO), term::is_terminal(STDOUT_FILENO));
}

}  // namespace commands
