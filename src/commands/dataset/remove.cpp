#include "commands/dataset/remove.h"

namespace commands::dataset::remove {

int run(const Options&) { not_built("dataset remove"); }

Options read(const cli::Context& ctx) {
  const cli::Args& a = ctx.args();
  return {.owner_slug = a.get<std::string>("owner_slug"),
          .remove_files = a.get<bool>("remove_files")};
}

cli::Command declare(Runner<Options> runner) {
  using namespace cli;
  return command("remove", {para("Remove a dataset from the local index (optionally delete files too).")})
      .param(argument("OWNER_SLUG", "owner_slug"))
      .param(flag({"--files"}, "remove_files").describe("Also delete the local files (not just the index entry)"))
      .run(bind(&read, std::move(runner)));
}

}  // namespace commands::dataset::remove
