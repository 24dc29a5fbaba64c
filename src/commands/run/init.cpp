#include "commands/run/init.h"

namespace commands::init {

Options read(const cli::Context& ctx) {
  const cli::Args& a = ctx.args();
  Options o;
  o.notebook = a.get<std::string>("notebook");
  o.gpu = a.get<std::optional<bool>>("gpu");
  o.internet = a.get<std::optional<bool>>("internet");
  o.folder = a.get<std::optional<std::string>>("folder");
  o.force = a.get<bool>("force");
  for (const auto& [name, entry] : a.entries()) {
    if (entry.source != cli::Source::Default) o.given.insert(name);
  }
  o.handback = ctx.obj();
  return o;
}

cli::Command declare(Runner<Options> runner) {
  using namespace cli;
  return command("init",
                 {
                     para("Scaffold a local notebook + kernel-metadata.json for Kaggle."),
                     kept({
                         "Re-running init on an existing project MERGES: only the flags you actually",
                         "pass are written, so attached datasets, machine_shape and an edited title",
                         "survive.  Use --force to start over from a clean metadata file.",
                     }),
                     kept({
                         "The accelerator and internet flags are three-state — passing neither leaves",
                         "the project's current setting alone:",
                         "  --gpu / --no-gpu            --internet / --no-internet",
                     }),
                     kept({
                         "A .py argument makes a SCRIPT kernel — Kaggle runs the file directly, no",
                         "conversion, no cells.  An .ipynb makes a notebook kernel, as always.",
                     }),
                     kept({
                         "Examples:",
                         "  tovrin init my_model.ipynb --gpu",
                         "  tovrin init train.py --gpu",
                     }),
                 })
      .param(argument("NOTEBOOK", "notebook").optional().default_to("notebook.ipynb"))
      .param(on_off("--gpu", "--no-gpu", "gpu").describe("Request (or explicitly decline) a GPU"))
      .param(on_off("--internet", "--no-internet", "internet")
                 .describe("Allow (or block) internet access inside the kernel"))
      // No default at all: init derives the folder from the notebook's name.
      .param(option({"--dir"}, "folder").describe("Target directory (default: notebooks_dir/<notebook-stem>/)"))
      .param(flag({"--force"}, "force")
                 .describe("Regenerate kernel-metadata.json from scratch (discards attached datasets, "
                           "machine_shape and an edited title)"))
      .run(bind(&read, std::move(runner)));
}

}  // namespace commands::init
