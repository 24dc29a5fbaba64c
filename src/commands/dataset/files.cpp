#include "commands/dataset/files.h"

namespace commands::dataset::files {

int run(const Options&) { not_built("dataset files"); }

Options read(const cli::Context& ctx) { return {.owner_slug = ctx.args().get<std::string>("owner_slug")}; }

cli::Command declare(Runner<Options> runner) {
  using namespace cli;
  return command("files", {para("List files inside a Kaggle dataset without downloading.")})
      .param(argument("OWNER_SLUG", "owner_slug"))
      .run(bind(&read, std::move(runner)));
}

}  // namespace commands::dataset::files
