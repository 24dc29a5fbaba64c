#include "commands/run/watch.h"

#include <functional>
#include <memory>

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

// Whether the run that ended as `final` is the one the watch attached to: an answer beside the
// first polls named the kernel's version as it attached, and the answer now names the same. A
// later number proves no other run: the watch learned its number from its own first answer,
// which may lag (a read right after the push it watches).
bool tied_to_its_run(watching::RunVersion& version, const service::StatusRecord& final) {
  if (final.status.kind() == service::RunState::Kind::Timeout) return true;  // a run that goes on says so itself
  return version.confirm(base::Clock::Duration::max(), false) == watching::Verdict::Ours;
}

// `on_record` for each poll, and the end of the watch once the polls prove another run: a run
// never goes back to Kaggle's queue, so one found there after a poll saw it past it is a new one.
std::function<void(const service::StatusRecord&)> until_another_run(
    const std::string& ref, const Options& opts, std::function<void(const service::StatusRecord&)> on_record) {
  using Kind = service::RunState::Kind;
  auto left_the_queue = std::make_shared<bool>(false);
  return [=](const service::StatusRecord& record) {
    on_record(record);
    const Kind kind = record.status.kind();
    if (kind == Kind::Queued && *left_the_queue) {
      ui::emit("");
      watching::end_run_again(ref, opts.notify);
    }
    if (kind != Kind::Queued && kind != Kind::Unknown) *left_the_queue = true;
  };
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
                                                               .callback = until_another_run(ref, opts, report.on_record),
                                                               .on_failed_poll = report.on_failed_poll,
                                                               .answer_within = POLL_ANSWER_SECONDS,
                                                               .paced = true});
  ui::emit("");
  const bool tied = tied_to_its_run(version, final);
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
