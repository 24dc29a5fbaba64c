#include "commands/declare.h"

#include <algorithm>

#include "base/exit.h"
#include "commands/root.h"
#include "state/identity.h"

namespace commands {

cli::Param dir_option(std::string help) {
  return cli::option({"--dir"}, "folder").default_to(".").shows_default().describe(std::move(help));
}

cli::Param interval_option(std::string help) {
  // A poll every 0 or -3 seconds would hammer Kaggle or never wait: refused while parsing.
  return cli::option({"--interval"}, "interval").integer().default_to(15).at_least(1).shows_default().describe(
      std::move(help));
}

cli::Param timeout_option(std::string help) {
  return cli::option({"--timeout"}, "timeout").integer().default_to(3600).shows_default().describe(std::move(help));
}

cli::Param on_timeout_option() {
  return cli::option({"--on-timeout"}, "on_timeout")
      .choice({"warn", "cancel"})
      .default_to("warn")
      .shows_default()
      .describe("On timeout: warn only, or also ask Kaggle to cancel the session");
}

const cli::Command& root_of(const cli::Context& ctx) {
  const cli::Context* c = &ctx;
  while (c->parent()) c = c->parent();
  const cli::Command& top = c->command();
  // Readers of the tree (the shell, the dashboard, the command list) need it whole.
  bool stubbed = std::any_of(top.commands.begin(), top.commands.end(), [](const cli::Command& sub) { return bool(sub.body); });
  return stubbed ? root() : top;
}

void not_built(std::string_view command_path) {
  throw base::ProcessExit("'" + std::string(state::identity::CLI_COMMAND) + " " + std::string(command_path) +
                          "' is not built yet.");
}

}  // namespace commands
