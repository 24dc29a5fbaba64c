#include "commands/runtime/show.h"

namespace commands::runtime::show {

int run(const Options&) { not_built("runtime show"); }

Options read(const cli::Context& ctx) { return {.folder = ctx.args().get<std::string>("folder")}; }

cli::Command declare(Runner<Options> runner) {
  using namespace cli;
  return command("show", {para("Show which runtime is currently active.")})
      .param(dir_option())
      .run(bind(&read, std::move(runner)));
}

}  // namespace commands::runtime::show
