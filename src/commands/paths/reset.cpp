#include "commands/paths/reset.h"

namespace commands::paths::reset {

int run(const Options&) { not_built("paths reset"); }

Options read(const cli::Context&) { return {}; }

cli::Command declare(Runner<Options> runner) {
  using namespace cli;
  return command("reset", {para("Restore all paths to their defaults.")})
      .param(confirmation(QUESTION))
      .run(bind(&read, std::move(runner)));
}

}  // namespace commands::paths::reset
