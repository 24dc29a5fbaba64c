#include "commands/repl_cmd.h"

#include "base/exit.h"
#include "commands/declare.h"
#include "commands/terminal_check.h"
#include "state/identity.h"
#include "ui/messages.h"

namespace commands::repl_cmd {

int run(const cli::Command& root, const FrontEnds& front_ends) {
  if (!interactive_ok()) {
    std::string prog(state::identity::CLI_COMMAND);
    ui::error("No usable terminal — the shell needs one.");
    ui::note("It wants a terminal on stdin and stdout, TERM other than 'dumb', and " + std::string(NO_REPL_ENV_VAR) +
             " unset.");
    ui::note("Run a single command instead:  " + prog + " <command>");
    return base::EXIT_FAILED;
  }
  if (!front_ends.shell) not_built("repl");
  return front_ends.shell(root);
}

cli::Command declare(FrontEnds front_ends) {
  using namespace cli;
  return command(HEAD,
                 {
                     kept({
                         "The same thing bare 'tovrin' does on a terminal — spelled out, for a",
                         "shell alias, a desktop launcher, or a terminal where TOVRIN_NO_REPL is",
                         "set for everything else.",
                     }),
                     kept({
                         "Inside it:",
                         "  use <folder>    make <folder> the default for every --dir",
                         "  help            the builtins",
                         "  exit            leave  (Ctrl-D does too)",
                     }),
                 })
      .run([front_ends = std::move(front_ends)](cli::Context& ctx) { return run(root_of(ctx), front_ends); });
}

}  // namespace commands::repl_cmd
