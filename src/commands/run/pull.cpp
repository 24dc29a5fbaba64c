#include "commands/run/pull.h"

namespace commands::pull {

int run(const Options&) { not_built("pull"); }

Options read(const cli::Context& ctx) {
  const cli::Args& a = ctx.args();
  return {.kernel_ref = a.get<std::optional<std::string>>("kernel_ref"),
          .folder = a.get<std::string>("folder"),
          .output_dir = a.get<std::optional<std::string>>("output_dir"),
          .pull_nb = a.get<bool>("pull_nb"),
          .pull_nb_legacy = a.get<bool>("pull_nb_legacy"),
          .only = a.get<std::vector<std::string>>("only"),
          .exclude = a.get<std::vector<std::string>>("exclude")};
}

cli::Command declare(Runner<Options> runner) {
  using namespace cli;
  return command("pull",
                 {
                     para("Download output files from a kernel run."),
                     kept({
                         "Works on ANY run, including one that errored out -- whatever the kernel",
                         "wrote before it stopped comes back.  The run does not have to have",
                         "succeeded, or even finished.",
                     }),
                     kept({
                         "A GLOB matches the file's path in the output, or its name in any folder:",
                         "  tovrin pull --only \"metrics*.json\"          # just the numbers",
                         "  tovrin pull --exclude \"*.pt\"                # everything but checkpoints",
                         "Filtering happens before download -- skipped files are never fetched.",
                     }),
                     kept({
                         "Files land in  <output_dir>/<owner>_<slug>/  (see 'tovrin paths show'),",
                         "unless --output-dir names a directory, which is then used exactly as given.",
                     }),
                     kept({
                         "--notebook was renamed to --pull-notebook: on 'tovrin execute', NOTEBOOK is",
                         "a positional argument meaning the notebook to run, so a --notebook flag",
                         "that meant \"download one\" could not be read the same way twice.",
                     }),
                 })
      .param(argument("KERNEL_REF", "kernel_ref").optional())
      .param(dir_option())
      .param(option({"--output-dir"}, "output_dir").describe("Save here instead of the per-kernel output folder"))
      .param(flag({"--pull-notebook"}, "pull_nb")
                 .describe("Also pull the kernel source Kaggle last saved (.ipynb or .py)"))
      .param(flag({"--notebook"}, "pull_nb_legacy")
                 .mark_deprecated("use --pull-notebook instead")
                 .describe("Also pull the kernel source Kaggle last saved (.ipynb or .py)"))
      .param(option({"--only"}, "only")
                 .repeatable()
                 .meta("GLOB")
                 .describe("Download only files matching GLOB (repeatable)"))
      .param(option({"--exclude"}, "exclude").repeatable().meta("GLOB").describe("Skip files matching GLOB (repeatable)"))
      .run(bind(&read, std::move(runner)));
}

}  // namespace commands::pull
