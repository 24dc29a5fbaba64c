#include "commands/dataset/detach.h"

namespace commands::dataset::detach {

int run(const Options&) { not_built("dataset detach"); }

Options read(const cli::Context& ctx) {
  const cli::Args& a = ctx.args();
  return {.dataset_ref = a.get<std::string>("dataset_ref"),
          .folder = a.get<std::string>("folder")};
}

cli::Command declare(Runner<Options> runner) {
  using namespace cli;
  return command("detach", {para("Remove a dataset from a kernel's dataset_sources.")})
      .param(argument("DATASET_REF", "dataset_ref"))
      .param(dir_option("Kernel project folder"))
      .run(bind(&read, std::move(runner)));
}

}  // namespace commands::dataset::detach
