#include "commands/main.h"

#include "base/exit.h"
#include "cli/run.h"
#include "commands/root.h"
#include "state/identity.h"
#include "ui/questions.h"

namespace commands {

std::optional<std::string> command_name(const std::vector<std::string>& args) {
  for (const auto& item : args) {
    if (item.rfind('-', 0) != 0) return item;
  }
  return std::nullopt;
}

int main(const cli::Command& tree, const std::vector<std::string>& args) {
  cli::RunOptions opts{.prog_name = std::string(identity::CLI_COMMAND)};
  try {
    return cli::main(tree, args, opts);
  } catch (const ui::NeedsAnswer& e) {
    return ui::report_needs_answer(e, command_name(args));
  } catch (const std::exception& e) {
    return ui::report_unexpected(e, command_name(args));
  } catch (const base::ControlFlow&) {
    // Only the shell leaves this way; a one-shot line has nothing to leave.
    return base::EXIT_FAILED;
  }
}

int main(const std::vector<std::string>& args) { return main(root(), args); }

}  // namespace commands
