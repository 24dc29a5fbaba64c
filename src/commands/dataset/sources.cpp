#include "commands/dataset/sources.h"

namespace commands::dataset::sources {

int run(const Options&) { not_built("dataset sources"); }

Options read(const cli::Context& ctx) { return {.folder = ctx.args().get<std::string>("folder")}; }

cli::Command declare(Runner<Options> runner) {
  using namespace cli;
  return command("sources", {para("List datasets currently attached to a kernel.")})
      .param(dir_option("Kernel project folder"))
      .run(bind(&read, std::move(runner)));
}

}  // namespace commands::dataset::sources
