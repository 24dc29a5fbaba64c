#include "commands/main.h"

#include "cli/run.h"
#include "commands/ending.h"
#include "commands/root.h"
#include "state/identity.h"

namespace commands {

std::optional<std::string> command_name(const std::vector<std::string>& args) {
  for (const auto& item : args) {
    if (item.rfind('-', 0) != 0) return item;
  }
  return std::nullopt;
}

int main(const cli::Command& tree, const std::vector<std::string>& args) {
  cli::RunOptions opts{.prog_name = std::string(state::identity::CLI_COMMAND)};
  try {
    return cli::invoke(tree, args, opts);
  } catch (...) {
    return ending_status(std::current_exception(), cli::Mode::OneShot, command_name(args));
  }
}

int main(const std::vector<std::string>& args) { return main(one_shot_root(), args); }

}  // namespace commands
