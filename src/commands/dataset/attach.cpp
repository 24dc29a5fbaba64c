#include "commands/dataset/attach.h"

namespace commands::dataset::attach {

int run(const Options&) { not_built("dataset attach"); }

Options read(const cli::Context& ctx) {
  const cli::Args& a = ctx.args();
  return {.dataset_ref = a.get<std::string>("dataset_ref"),
          .folder = a.get<std::string>("folder"),
          .no_verify = a.get<bool>("no_verify")};
}

cli::Command declare(Runner<Options> runner) {
  using namespace cli;
  return command("attach",
                 {
                     para("Add a dataset to a kernel so it's available at /kaggle/input/<slug>/."),
                     kept({
                         "DATASET_REF is  owner/slug, e.g.  kestrel/my-training-data",
                         "A version suffix is accepted too:  kestrel/my-training-data/versions/3",
                     }),
                     kept({
                         "The ref is checked twice before it is written into kernel-metadata.json —",
                         "once for syntax, then once against Kaggle — because a typo here does not",
                         "fail here.  It fails much later, as a push rejected for an unknown data",
                         "source, or as a notebook reading a directory that was never mounted.",
                     }),
                     kept({
                         "Examples:",
                         "  tovrin dataset attach kestrel/my-training-data",
                         "  tovrin dataset attach kestrel/my-training-data --dir ./my-project",
                         "  tovrin dataset attach kestrel/not-uploaded-yet --no-verify",
                     }),
                 })
      .param(argument("DATASET_REF", "dataset_ref"))
      .param(dir_option("Kernel project folder containing kernel-metadata.json"))
      .param(flag({"--no-verify"}, "no_verify")
                 .describe("Skip the Kaggle existence check (offline, or a dataset that is about to be uploaded)"))
      .run(bind(&read, std::move(runner)));
}

}  // namespace commands::dataset::attach
