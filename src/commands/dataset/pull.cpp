#include "commands/dataset/pull.h"

namespace commands::dataset::pull {

int run(const Options&) { not_built("dataset pull"); }

Options read(const cli::Context& ctx) {
  const cli::Args& a = ctx.args();
  return {.owner_slug = a.get<std::string>("owner_slug"),
          .dest = a.get<std::optional<std::string>>("dest"),
          .no_unzip = a.get<bool>("no_unzip")};
}

cli::Command declare(Runner<Options> runner) {
  using namespace cli;
  return command("pull",
                 {
                     para("Download a dataset from Kaggle to your local machine."),
                     kept({"OWNER_SLUG is the dataset reference, e.g.  kaggle/titanic"}),
                     para({
                         "Saves to <datasets_dir>/<owner>/<slug>/ by default.",
                         "Configure datasets_dir with:  tovrin paths set datasets_dir <path>",
                     }),
                 })
      .param(argument("OWNER_SLUG", "owner_slug"))
      .param(option({"--dest"}, "dest").describe("Override local save directory"))
      .param(flag({"--no-unzip"}, "no_unzip").describe("Keep files zipped"))
      .run(bind(&read, std::move(runner)));
}

}  // namespace commands::dataset::pull
