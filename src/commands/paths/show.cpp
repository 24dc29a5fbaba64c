#include "commands/paths/show.h"

namespace commands::paths::show {

int run(const Options&) { not_built("paths show"); }

Options read(const cli::Context& ctx) { return {.kernel = ctx.args().get<std::optional<std::string>>("kernel")}; }

cli::Command declare(Runner<Options> runner) {
  using namespace cli;
  return command("show", {para("Show current local path configuration.")})
      .param(option({"--kernel"}, "kernel").describe("Show effective paths for a specific kernel ref"))
      .run(bind(&read, std::move(runner)));
}

}  // namespace commands::paths::show
