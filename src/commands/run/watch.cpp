#include "commands/run/watch.h"

#include "commands/guards.h"
#include "commands/run/kernel_ref.h"
#include "commands/run/watching/outcome.h"
#include "service/wait.h"
#include "state/paths.h"
#include "ui/console.h"
#include "ui/messages.h"

namespace commands::watch {

int run(const Options& opts) {
  const std::string ref = require_kernel_ref(opts.kernel_ref, opts.folder);
  ui::header("Watching  " + ref);
  const watching::PollReport report = watching::poll_report();
  service::StatusRecord final = service::poll_until_done(ref, {.poll_interval = static_cast<double>(opts.interval),
                                                               .timeout = opts.timeout,
                                                               .callback = report.on_record,
                                                               .on_failed_poll = report.on_failed_poll});
  ui::emit("");
  watching::finalise(final, ref,
           {.timeout = opts.timeout,
            .on_timeout = opts.on_timeout,
            .success_message = std::string(watching::RUN_COMPLETE),
            .notify = opts.notify});
  fs::path out_dir = state::paths::kernel_output_dir(ref, project_folder(opts.folder).string());
  ui::info("Pull:  tovrin pull  (→ " + out_dir.string() + ")");
  return 0;
}

cli::Command declare(Runner<Options> runner) {
  using namespace cli;
  return command(HEAD)
      .param(argument("KERNEL_REF", "kernel_ref").optional().to(&Options::kernel_ref))
      .param(dir_option().to(&Options::folder))
      .param(interval_option("Poll interval (seconds)").to(&Options::interval))
      .param(timeout_option("Give up after N seconds").to(&Options::timeout))
      .param(on_timeout_option().to(&Options::on_timeout))
      .param(flag({"--notify"}, "notify")
                 .describe("Ring the terminal bell when the run ends, for any outcome")
                 .to(&Options::notify))
      .run(bind(std::move(runner)));
}

}  // namespace commands::watch
