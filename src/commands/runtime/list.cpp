#include "commands/runtime/list.h"

namespace commands::runtime::list {

int run(const Options&) { not_built("runtime list"); }

Options read(const cli::Context& ctx) { return {.folder = ctx.args().get<std::string>("folder")}; }

cli::Command declare(Runner<Options> runner) {
  using namespace cli;
  return command("list", {para("Show all runtimes configured for this notebook.")})
      .param(dir_option("Notebook folder containing runtime.json"))
      .run(bind(&read, std::move(runner)));
}

}  // namespace commands::runtime::list
