#include "commands/main.h"

#include <cerrno>

#include "base/error.h"
#include "base/exit.h"
#include "cli/run.h"
#include "commands/root.h"
#include "state/identity.h"
#include "ui/output.h"
#include "ui/questions.h"

namespace commands {

namespace {

// A reader that went away or a closed standard stream: there is nobody left to tell.
bool output_gone(const std::exception& failure) {
  const auto* os = dynamic_cast<const base::OsError*>(&failure);
  if (!os) return false;
  if (os->error_number() == EPIPE) return true;
  return os->error_number() == EBADF && (ui::standard_output().closed() || ui::standard_error().closed());
}

// A report that cannot be written (closed stream, broken pipe, full disk) leaves the status
// it would have returned; it never ends the process by itself.
template <typename Report>
int reported(Report report, int status) {
  try {
    return report();
  } catch (const std::exception&) {
    return status;
  }
}

}  // namespace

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
    return reported([&] { return ui::report_needs_answer(e, command_name(args)); }, 2);
  } catch (const std::exception& e) {
    if (output_gone(e)) return base::EXIT_FAILED;
    return reported([&] { return ui::report_unexpected(e, command_name(args)); }, base::EXIT_FAILED);
  } catch (const base::ControlFlow&) {
    // Only the shell leaves this way; a one-shot line has nothing to leave.
    return base::EXIT_FAILED;
  }
}

int main(const std::vector<std::string>& args) { return main(root(), args); }

}  // namespace commands
