#include "commands/paths/reset.h"

#include "base/exit.h"
#include "state/paths.h"
#include "ui/messages.h"

namespace commands::paths::reset {

int run(const Options&) {
  state::paths::reset();
  ui::ok("All paths reset to defaults.");
  return base::EXIT_OK;
}

cli::Command declare(Runner<Options> runner) {
  using namespace cli;
  return command("reset", {para("Restore all paths to their defaults.")})
      .param(confirmation(QUESTION))
      .run(bind(std::move(runner)));
}

}  // namespace commands::paths::reset
