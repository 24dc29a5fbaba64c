// Watching a pushed run: this thread polls the run's state and owns the deadline, while a
// thread named "tovrin-log-stream" follows the live log and prints it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "commands/run/watching/run_version.h"
#include "service/run_state.h"

namespace commands::watching {

/// The name the log streamer is registered under (base::threads), counted by the shell.
inline constexpr std::string_view LOG_STREAM_THREAD = "tovrin-log-stream";
/// Stream failures in a row without a new event after which the streamer gives up.
inline constexpr int STREAM_MAX_RECONNECTS = 5;
/// Seconds the streamer waits after a failed stream.
inline constexpr double STREAM_RECONNECT_DELAY = 2;
/// What the streamer and the log follower suggest when the client cannot stream at all.
inline constexpr std::string_view UPGRADE_COMMAND = "git pull && scripts/build && cmake --install build";

struct WatchOptions {
  long long timeout = 3600;   ///< the wait; also the deadline's length when none is given
  long long poll_interval = 15;
  /// When the watch gives up, on `clock`; the call's time plus `timeout` when absent.
  std::optional<base::Clock::TimePoint> deadline;
  /// Polling pauses and the deadline; the system clock when null.
  base::Clock* clock = nullptr;
  /// The streamer's pauses; `clock` when null. A test gives each thread its own fake clock so
  /// that one thread's pauses never move the other's time.
  base::Clock* stream_clock = nullptr;
  /// Real seconds the final drain waits for the streamer, and the longest the drain's own
  /// read of the log may take.
  double join_seconds = 2.0;
  double drain_seconds = 30;
  /// Real seconds one status request may take; past the deadline it still gets `answer_grace`.
  double answer_limit = 60;
  double answer_grace = 5;
  /// When given, set as the watch returns: whether any of the live log came through, an event
  /// or a stream that ended by itself (an empty log is shown whole). False when every attempt
  /// failed, the final one included.
  bool* log_reached = nullptr;
  /// When given, set as the watch returns: whether the log was read to its end once the run
  /// had ended (the last read of it ended by itself). False when that read failed or was cut
  /// short, though lines before it may have come through.
  bool* log_to_end = nullptr;
  /// When given, set as the watch returns: whether the log showed that the kernel was run again
  /// (its replay was not the log already shown) before the watch saw this run end. The watch
  /// then ended there, and the record returned is the last one read, perhaps the other run's.
  bool* run_replaced = nullptr;
  /// When given, the run's version is checked as each log stream opens (its first line waits
  /// for the answer no longer than the budget's line grace) and before a final state is taken
  /// for the run's end (within what the budget leaves): a later version is another run, and
  /// ends the watch as a log that is another run's does, also when its answer comes beside the
  /// watch. An answer that does not come says nothing. Shared: the streamer may outlive the watch.
  std::shared_ptr<RunVersion> version;
  /// A completed run's files are pulled after the watch, and its version confirmed then; any
  /// other end is confirmed by the question at the run's end (ask_at_end).
  bool pulls_after = false;
  /// When given, set as the watch returns: whether the answer at the run's end named the run's
  /// own version.
  bool* run_tied = nullptr;
};

/// The question at the end of a run that ended as `state`: RunVersion::confirm, unless it
/// completed and its files are pulled after (`pulls_after`), whose answer after the download
/// confirms it; RunVersion::check then.
Verdict ask_at_end(RunVersion& version, const service::RunState& state, bool pulls_after);

/// Watches the run until a poll shows a terminal state (that record is returned, unchanged,
/// after the rest of the log is printed) or the deadline passes (a copy of the last record
/// read, or of {"status": "unknown"}, with "status" "timeout", "failure" "Timed out after
/// {timeout}s" and the polls that had failed in a row since). A failed poll is counted and said
/// (FailedPollReporter) and the watch goes on, but a refused sign-in ends it as
/// service::SignInRefused; a process exit or Ctrl-C ends the watch and passes. While the run is
/// queued (until a poll says otherwise) a failed stream request is no lost stream: the streamer
/// keeps asking. A log that turns out to be another run's (the kernel was run again elsewhere)
/// is said in one line, and ends the watch (see run_replaced) with nothing of the other run
/// shown. However it ends, the streamer is stopped and muted before this returns.
service::StatusRecord stream_and_watch(const std::string& kernel_ref, const WatchOptions& options = {});

}  // namespace commands::watching
