#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>

#include "app/front_ends.h"
#include "cli/run.h"
#include "cli/streams.h"
#include "commands/ending.h"
#include "shell/repl.h"

namespace app {

namespace {

// The shell may leave threads behind (the quota refresher, muted log streamers blocked in a
// read); a normal return would tear down statics under them. Flush, then leave at once.
[[noreturn]] void leave_process(int status) {
  cli::standard_out().flush();
  cli::standard_err().flush();
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::_Exit(status);
}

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
    leave_process(status);
  };
}

}  // namespace app
