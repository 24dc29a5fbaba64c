#include <exception>

#include "app/front_ends.h"
#include "app/leave.h"
#include "cli/run.h"
#include "commands/ending.h"
#include "shell/repl.h"

namespace app {

namespace {

shell::repl::DashboardOpener dashboard_opener(const cli::Command& root) {
  auto dashboard = dashboard_front_end();
  if (!dashboard) return {};
  return [&root, dashboard](shell::repl::Session& session) {
    // An empty path: the shell has no project.
    return dashboard(root, session.project.value_or(std::filesystem::path()), 15);
  };
}

}  // namespace

// Return a function that runs the shell on the given root (see commands::FrontEnds::shell).
decltype(commands::FrontEnds::shell) shell_front_end() {
  return [](const cli::Command& root) -> int {
    // `repl` typed inside the shell: refused, and the shell that runs goes on.
    if (shell::repl::running()) return shell::repl::run({.group = &root});
    int status;
    try {
      status = shell::repl::run({.group = &root, .open_dashboard = dashboard_opener(root)});
    } catch (...) {
      status = commands::ending_status(std::current_exception(), cli::Mode::OneShot);
    }
    // Leave at once: the shell may leave threads behind (see app::leave).
    leave(status);
  };
}

}  // namespace app
