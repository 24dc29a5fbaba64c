#include "commands/dataset/status.h"

namespace commands::dataset::status {

int run(const Options&) { not_built("dataset status"); }

Options read(const cli::Context& ctx) { return {.ref = ctx.args().get<std::string>("ref")}; }

cli::Command declare(Runner<Options> runner) {
  using namespace cli;
  return command("status",
                 {
                     para("Ask Kaggle whether a dataset is ready to use."),
                     kept({
                         "An upload with subfolders arrives as archives, and Kaggle unpacks them on",
                         "its own schedule.  Attach before that finishes and the kernel mounts a",
                         "half-unpacked dataset.  This is the \"is it done yet?\" check:",
                         "  ready       safe to attach and run",
                         "  missing     not visible to this account (deleted, or someone else's)",
                         "  (anything else is Kaggle still working; check again in a minute)",
                     }),
                 })
      .param(argument("REF", "ref"))
      .run(bind(&read, std::move(runner)));
}

}  // namespace commands::dataset::status
