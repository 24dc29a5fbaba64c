#include "commands/run/run.h"

#include "commands/run/watching/outcome.h"
#include "commands/run/watching/pipeline.h"
#include "state/identity.h"

namespace commands::run {

int run(const Options& opts) {
  // The same pipeline with live logs and the per-cell report off: ticks only, and the
  // user's notebook is never written to.
  return watching::run_pipeline({.folder = opts.folder,
                       .rt_name = opts.rt_name,
                       .gpu = opts.gpu,
                       .output_dir = opts.output_dir,
                       .interval = opts.interval,
                       .timeout = opts.timeout,
                       .pull_nb = opts.pull_nb,
                       .no_pull = opts.no_pull,
                       .on_timeout = opts.on_timeout,
                       .stream_logs = false,
                       .cell_report = false,
                       .title = std::string(state::identity::CLI_COMMAND) + "  ·  Full Run",
                       .success_message = std::string(watching::RUN_COMPLETE)});
}

cli::Command declare(Runner<Options> runner) {
  using namespace cli;
  return command(HEAD,
                 {
                     kept({
                         "DEPRECATED — 'tovrin execute' does the same thing and more.  This is the",
                         "same pipeline with two of execute's features turned off, kept so existing",
                         "scripts keep behaving exactly as they did:",
                         "  * no live log streaming (status ticks only)",
                         "  * no per-cell report, so your .ipynb is never written to",
                     }),
                     kept({
                         "Common usage:",
                         "  tovrin run                       # current directory, active runtime",
                         "  tovrin run --gpu                 # same as --runtime gpu",
                         "  tovrin run --dir ~/notebooks/exp # specify folder",
                     }),
                     para("Everything here works identically under 'tovrin execute --no-cell-report'."),
                 })
      .param(dir_option().to(&Options::folder))
      .param(option({"--runtime"}, "rt_name").describe("Runtime to use instead of the active one (the active runtime stays; the choice stays in kernel-metadata.json)").to(&Options::rt_name))
      .param(option({"--output-dir"}, "output_dir")
                 .describe("Save here instead of the per-kernel output folder")
                 .to(&Options::output_dir))
      .param(on_off("--gpu", "--no-gpu", "gpu")
                 .describe("Shorthand for --runtime gpu / --runtime default")
                 .to(&Options::gpu))
      .param(interval_option("Poll interval (seconds)").to(&Options::interval))
      .param(timeout_option("Timeout (seconds)").to(&Options::timeout))
      .param(flag({"--pull-notebook"}, "pull_nb")
                 .describe("Also download the kernel source Kaggle last saved (.ipynb or .py)")
                 .to(&Options::pull_nb))
      .param(flag({"--no-pull"}, "no_pull").describe("Skip pulling outputs after run").to(&Options::no_pull))
      .param(on_timeout_option().to(&Options::on_timeout))
      .run(bind(std::move(runner)));
}

}  // namespace commands::run
