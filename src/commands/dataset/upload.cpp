#include "commands/dataset/upload.h"

namespace commands::dataset::upload {

int run(const Options&) { not_built("dataset upload"); }

Options read(const cli::Context& ctx) {
  const cli::Args& a = ctx.args();
  return {.path = a.get<std::string>("path"),
          .name = a.get<std::optional<std::string>>("name"),
          .title = a.get<std::optional<std::string>>("title"),
          .update = a.get<bool>("update"),
          .message = a.get<std::optional<std::string>>("message")};
}

cli::Command declare(Runner<Options> runner) {
  using namespace cli;
  return command("upload",
                 {
                     para("Upload a local folder as a private Kaggle dataset."),
                     kept({
                         "The folder's files become available to any of your kernels at:",
                         "  /kaggle/input/<slug>/",
                     }),
                     kept({
                         "Examples:",
                         "  tovrin dataset upload ./data/train-csv --name my-training-data",
                         "  tovrin dataset upload ./data/train-csv --update   # re-upload a new version",
                     }),
                 })
      // An existing folder, passed on as typed.
      .param(argument("PATH", "path").path_check({.exists = true, .file_okay = false}))
      .param(option({"--name"}, "name").describe("Kaggle dataset slug  (default: folder name)"))
      .param(option({"--title"}, "title").describe("Human-readable title"))
      .param(flag({"--update"}, "update").describe("Create a new version if dataset already exists"))
      .param(option({"--message"}, "message").meta("TEXT").describe("Version note recorded on Kaggle for this upload"))
      .run(bind(&read, std::move(runner)));
}

}  // namespace commands::dataset::upload
