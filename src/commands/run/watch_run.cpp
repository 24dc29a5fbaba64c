#include "commands/run/kernel_ref.h"
#include "commands/run/outcome.h"
#include "commands/run/watch.h"
#include "commands/guards.h"
#include "service/wait.h"
#include "state/paths.h"
#include "ui/console.h"
#include "ui/messages.h"

namespace commands::watch {

int run(const Options& opts) {
  const std::string ref = require_kernel_ref(opts.kernel_ref, opts.folder);
  ui::header("Watching  " + ref);
  service::StatusRecord final = service::poll_until_done(
      ref, {.poll_interval = static_cast<double>(opts.interval), .timeout = opts.timeout, .callback = tick_reporter()});
  ui::emit("");
  finalise(final, ref,
           {.timeout = opts.timeout,
            .on_timeout = opts.on_timeout,
            .success_message = std::string(RUN_COMPLETE),
            .notify = opts.notify});
  fs::path out_dir = state::paths::kernel_output_dir(ref, project_folder(opts.folder).string());
  ui::info("Pull:  tovrin pull  (→ " + out_dir.string() + ")");
  return 0;
}

}  // namespace commands::watch
