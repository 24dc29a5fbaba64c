#include "commands/run/watch.h"

#include "base/exit.h"
#include "commands/guards.h"
#include "commands/run/kernel_ref.h"
#include "commands/run/watching/outcome.h"
#include "commands/run/watching/run_version.h"
#include "service/wait.h"
#include "state/paths.h"
#include "ui/console.h"
#include "ui/messages.h"

namespace commands::watch {

namespace {

// A poll left unanswered so long is a failed one, and the next is asked: a run that ended is
// told within about this much however long one request hangs.
constexpr double POLL_ANSWER_SECONDS = 15;

// Whether the run that ended as `final` is the one the watch attached to: the kernel's version
// as it attached, asked beside the first polls. A later one ends the command as another run's.
bool tied_to_its_run(watching::RunVersion& version, const service::StatusRecord& final, const Options& opts) {
  if (final.status.kind() == service::RunState::Kind::Timeout) return true;  // a run that goes on says so itself
  const watching::Verdict said = version.confirm(base::Clock::Duration::max(), false);
  if (said == watching::Verdict::Later) watching::end_run_again(version.ref(), opts.notify);
  return said == watching::Verdict::Ours;
}

}  // namespace

int run(const Options& opts) {
  const std::string ref = require_kernel_ref(opts.kernel_ref, opts.folder);
  ui::header("Watching  " + ref);
  watching::RunVersion version(ref);
  version.learn_beside();
  const watching::PollReport report = watching::poll_report();
  service::StatusRecord final = service::poll_until_done(ref, {.poll_interval = static_cast<double>(opts.interval),
                                                               .timeout = opts.timeout,
                                                               .callback = report.on_record,
                                                               .on_failed_poll = report.on_failed_poll,
                                                               .answer_within = POLL_ANSWER_SECONDS});
  ui::emit("");
  const bool tied = tied_to_its_run(version, final, opts);
  try {
    watching::finalise(final, ref,
                       {.timeout = opts.timeout,
                        .on_timeout = opts.on_timeout,
                        .success_message = std::string(watching::RUN_COMPLETE),
                        .notify = opts.notify});
  } catch (const base::ProcessExit&) {
    if (!tied) watching::say_unconfirmed();
    throw;
  }
  fs::path out_dir = state::paths::kernel_output_dir(ref, project_folder(opts.folder).string());
  ui::info("Pull:  tovrin pull  (→ " + out_dir.string() + ")");
  if (!tied) watching::say_unconfirmed();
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
