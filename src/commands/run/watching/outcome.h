// How every watched run ends (`execute`, `run`, `watch`): the final state becomes one message
// and one exit status, a timed-out wait is explained, and a polling wait reports each change.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "service/run_state.h"

namespace commands::watching {

/// Where a kernel's page lives: KAGGLE_SITE + "/code/{owner}/{slug}".
inline constexpr std::string_view KAGGLE_SITE = "https://www.kaggle.com";

/// The success text `execute` passes to finalise.
inline constexpr std::string_view EXECUTION_COMPLETE = "Execution complete!";
/// The success text `run` and `watch` pass to finalise.
inline constexpr std::string_view RUN_COMPLETE = "Run complete!";

struct FinaliseOptions {
  long long timeout = 3600;          ///< the wait that may have run out, in seconds
  std::string on_timeout = "warn";   ///< "warn", or "cancel" to ask Kaggle to stop the run
  std::string success_message;
  bool notify = false;               ///< ring the terminal bell first, whatever the outcome
};

/// Reports the final record of a wait. Returns only for a completed run (after the success
/// line); an "error" run, a timed-out wait (see handle_timeout, told the record's failed
/// polls) and every other state end the command by a base::ProcessExit carrying 1 or 124.
void finalise(const service::StatusRecord& final, const std::string& kernel_ref, const FinaliseOptions& options);

/// The report of a wait that ran out: the run goes on on Kaggle and keeps spending quota, or,
/// when the wait's last status requests failed (`failed`), its state is unknown and why; with
/// `on_timeout` "cancel" one cancel request is sent. Always ends the command with 124.
[[noreturn]] void handle_timeout(const std::string& kernel_ref, long long timeout, const std::string& on_timeout,
                                 const service::FailedPolls& failed = {});

/// Says, while a wait goes on, that its status requests fail: one warning when they start
/// failing and whenever the failure changes, with how many have failed in a row, and one line
/// when Kaggle answers again. Never a line per request.
class FailedPollReporter {
 public:
  /// A request failed; `polls` holds how many in a row and the last failure.
  void failed(const service::FailedPolls& polls);
  /// A request was answered.
  void answered();

 private:
  std::string said_;  ///< the failure last warned about; "" while requests are answered
  int count_ = 0;     ///< requests failed in a row so far
};

/// No answer tied the outcome reported to the run watched (none came, or none could tie it):
/// one warning says that it could not be confirmed as this run's.
void say_unconfirmed();

/// Where to look once the kernel was run again elsewhere: Kaggle answers for the other run now.
void say_other_run(const std::string& kernel_ref);

/// The kernel was run again elsewhere before the watched run was seen to end: says that its
/// outcome is unknown (`more` ends that sentence, ", and nothing was pulled") and where Kaggle's
/// answers lead now, and ends the command with 1, after the bell when `notify`.
[[noreturn]] void end_run_again(const std::string& kernel_ref, bool notify, std::string_view more = "");

/// The kernel's page: everything after the first "/" is the slug ("" without a "/").
std::string kernel_url(std::string_view kernel_ref);

/// Writes the bell character to standard error when it is a terminal; otherwise nothing.
/// Never fails.
void ring_bell();

/// A fresh progress callback for one polling wait: prints a tick line whenever the state differs
/// from the one it printed last (the first record always), with the seconds waited when known.
std::function<void(const service::StatusRecord&)> tick_reporter();

/// The callbacks of one polling wait (`watch`, `run`): tick_reporter's lines for its records,
/// a FailedPollReporter's for its failed requests.
struct PollReport {
  std::function<void(const service::StatusRecord&)> on_record;
  std::function<void(const service::FailedPolls&)> on_failed_poll;
};
PollReport poll_report();

}  // namespace commands::watching
