#include "commands/run/init.h"

namespace commands::init {

Options read(const cli::Context& ctx) {
  Options o = cli::bound_options<Options>(ctx);
  for (const auto& [name, entry] : ctx.args().entries()) {
    if (entry.source != cli::Source::Default) o.given.insert(name);
  }
  o.handback = ctx.obj();
  return o;
}

cli::Command declare(Runner<Options> runner) {
  using namespace cli;
  return command(HEAD,
                 {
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
      .param(argument("NOTEBOOK", "notebook").optional().default_to("notebook.ipynb").to(&Options::notebook))
      .param(on_off("--gpu", "--no-gpu", "gpu").describe("Request (or explicitly decline) a GPU").to(&Options::gpu))
      .param(on_off("--internet", "--no-internet", "internet")
                 .describe("Allow (or block) internet access inside the kernel")
                 .to(&Options::internet))
      // No default at all: init derives the folder from the notebook's name.
      .param(option({"--dir"}, "folder")
                 .describe("Target directory (default: notebooks_dir/<notebook-stem>/)")
                 .to(&Options::folder))
      .param(flag({"--force"}, "force")
                 .describe("Regenerate kernel-metadata.json from scratch (discards attached datasets, "
                           "machine_shape and an edited title)")
                 .to(&Options::force))
      .run(bind(&read, std::move(runner)));
}

}  // namespace commands::init
