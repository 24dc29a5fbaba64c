/*
 * Turns the end of a wait on a Kaggle kernel into console messages and an exit status, and reports
 * progress while the wait lasts. During polling, poll_report supplies two callbacks that share one
 * failure reporter, so an answered request can close a streak of failed ones. Afterwards finalise
 * picks the ending from the record's state: a completed run returns to the caller, and the other
 * endings leave by throwing base::ProcessExit. Code that must still run after such an ending
 * therefore has to catch that exception and rethrow it.
 */
#include "commands/run/watching/outcome.h"

#include <memory>
#include <optional>

#include "base/exit.h"
#include "service/kaggle_text.h"
#include "service/wait.h"
#include "state/identity.h"
#include "ui/badges.h"
#include "ui/console.h"
#include "ui/messages.h"
#include "ui/output.h"

namespace commands::watching {

namespace {

std::string cli_command() { return std::string(state::identity::CLI_COMMAND); }

void look_further(const std::string& kernel_ref) {
  ui::info("Check status:   " + cli_command() + " status " + kernel_ref);
  ui::info("Read the logs:  " + cli_command() + " logs " + kernel_ref);
}

// Kaggle's failure message as the error line shows it.
std::string failure_text(const std::string& failure) { return service::shown_text(failure, ui::standard_error()); }

// A count of one drops the number so that the caller's sentence still reads well: "the last status
// request failed", but "the last 3 status requests failed".
std::string requests_text(int count) {
  return count == 1 ? std::string("status request") : std::to_string(count) + " status requests";
}

// `polls_failed`: the wait's own status requests had failed too, not only the cancel's.
void report_cancel(const std::string& kernel_ref, bool polls_failed) {
  // Each outcome only prints a line and returns, so handle_timeout goes on to its hints and its
  // exit status whether or not the cancel went through.
  std::string outcome = service::cancel_kernel(kernel_ref);
  if (outcome == service::CANCELLED) {
    ui::ok("Cancel requested — Kaggle should stop the session shortly.");
  } else if (outcome == service::SESSION_UNKNOWN) {
    ui::warn(std::string("The session to cancel could not be learned: the status ") +
             (polls_failed ? "requests" : "request") + " failed, so nothing was sent.  Stop it from the web page below.");
  } else if (outcome == service::UNSUPPORTED) {
    ui::warn("This kaggle SDK build offers no way to cancel a session; nothing was sent.  Stop it from the web page below.");
  } else {
    ui::error("Cancel request failed — stop it from the web page below.");
  }
}

}  // namespace

void finalise(const service::StatusRecord& final, const std::string& kernel_ref, const FinaliseOptions& options) {
  // Rung before the switch because each branch below either returns or throws.
  if (options.notify) ring_bell();
  using Kind = service::RunState::Kind;
  switch (final.status.kind()) {
    case Kind::Complete:
      ui::ok(options.success_message);
      return;
    case Kind::Error:
      ui::error("Run failed: " + (final.failure.empty() ? std::string("unknown error") : failure_text(final.failure)));
      throw base::ProcessExit(base::EXIT_FAILED);
    case Kind::Timeout:
      // Needs no break: handle_timeout is [[noreturn]], so control cannot fall into the default
      // case.
      handle_timeout(kernel_ref, options.timeout, options.on_timeout, final.failed_polls);
    default:
      break;
  }
  // Anything else — cancelled, a state still moving, a word never seen — is not a success.
  ui::error("Run did not complete — last status: " + final.status.word());
  if (!final.failure.empty()) ui::error("  " + failure_text(final.failure));
  look_further(kernel_ref);
  // In the pipeline, conclude catches this exit to add notes about the log and outputs, then
  // rethrows it.
  throw base::ProcessExit(base::EXIT_FAILED);
}

void handle_timeout(const std::string& kernel_ref, long long timeout, const std::string& on_timeout,
                    const service::FailedPolls& failed) {
  ui::warn("Timed out after " + std::to_string(timeout) + "s — " + cli_command() + " stopped waiting.");
  if (failed.count > 0) {
    // The last answer is old news: the run may have ended since, or never have started.
    ui::warn("The state of " + kernel_ref + " is unknown: the last " + requests_text(failed.count) +
             " failed (" + service::shown_text(failed.last) + ").");
    ui::warn("If it is still running, it is consuming your quota until it finishes or you stop it.");
  } else {
    ui::warn("The kernel " + kernel_ref + " is STILL RUNNING on Kaggle.");
    ui::warn("It is STILL CONSUMING YOUR QUOTA until it finishes or you stop it.");
  }
  // Only the exact word "cancel" sends a request; any other value leaves the run alone.
  if (on_timeout == "cancel") report_cancel(kernel_ref, failed.count > 0);
  ui::emit("");
  ui::info("Stop it here:   " + kernel_url(kernel_ref));
  look_further(kernel_ref);
  throw base::ProcessExit(base::EXIT_TIMEOUT);
}

void say_unconfirmed() {
  ui::warn("Kaggle did not say which run of the kernel this was: the outcome and files above could not be confirmed "
           "as this run's.");
}

void say_other_run(const std::string& kernel_ref) {
  ui::info("Kaggle's state, log and outputs are now the other run's:  " + cli_command() + " status " + kernel_ref);
}

void end_run_again(const std::string& kernel_ref, bool notify, std::string_view more) {
  if (notify) ring_bell();
  ui::error("The kernel was run again elsewhere before this run was seen to end: its outcome is unknown" +
            std::string(more) + ".");
  say_other_run(kernel_ref);
  throw base::ProcessExit(base::EXIT_FAILED);
}

// "ann/digits" gives ".../code/ann/digits". Without a slash, substr(0, npos) takes the whole text
// as owner; the npos test then keeps the slug empty, since npos + 1 wraps to 0 and would repeat
// the whole reference.
std::string kernel_url(std::string_view kernel_ref) {
  auto slash = kernel_ref.find('/');
  std::string_view owner = kernel_ref.substr(0, slash);
  std::string_view slug = slash == std::string_view::npos ? std::string_view() : kernel_ref.substr(slash + 1);
  std::string url(KAGGLE_SITE);
  url.append("/code/").append(owner).append("/").append(slug);
  return url;
}

// Callers ring just before they report an ending, so a failed write is swallowed here rather than
// replacing that report.
void ring_bell() {
  try {
    // A bell in a redirected log or a pipe would be noise with nobody to hear it.
    term::Stream& err = ui::standard_error();
    if (err.is_terminal()) err.write("\a");
  } catch (const std::exception&) {
  }
}

std::function<void(const service::StatusRecord&)> tick_reporter() {
  // Held by shared_ptr because std::function may copy the lambda, and the copies must agree on
  // what was printed last. The empty optional equals no state, which lets the first record
  // through.
  auto last = std::make_shared<std::optional<service::RunState>>();
  return [last](const service::StatusRecord& record) {
    // Only the last state is remembered: queued, queued, running, queued prints three lines.
    if (*last == record.status) return;
    *last = record.status;
    ui::tick_line(record.status.word(), record.elapsed);
  };
}

void FailedPollReporter::failed(const service::FailedPolls& polls) {
  // Updated before the early return, so repeats that print nothing still count. Three identical
  // failures warn once, with "1 in a row", and answered() later reports 3.
  count_ = polls.count;
  if (polls.last == said_) return;
  said_ = polls.last;
  ui::warn("Status request failed (" + std::to_string(count_) + " in a row): " + service::shown_text(said_) +
           " — still waiting.");
}

void FailedPollReporter::answered() {
  // An empty said_ means no warning was printed, so there is no recovery to announce.
  if (count_ > 0 && !said_.empty()) {
    ui::info("Kaggle answers status requests again, after " + std::to_string(count_) + " failed in a row.");
  }
  // Clearing both starts a new streak: the same failure text warns again if it returns after an
  // answer.
  count_ = 0;
  said_.clear();
}

PollReport poll_report() {
  // Both callbacks own this reporter, so it lives as long as either of them.
  auto failures = std::make_shared<FailedPollReporter>();
  auto tick = tick_reporter();
  return {.on_record =
              [failures, tick](const service::StatusRecord& record) {
                // Goes first so that the recovery line appears above the tick line of the record
                // that ended the streak.
                failures->answered();
                tick(record);
              },
          .on_failed_poll = [failures](const service::FailedPolls& polls) { failures->failed(polls); }};
}

}  // namespace commands::watching
