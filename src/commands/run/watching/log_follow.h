// `logs --follow`: the reconnecting follower. Kaggle has no live log stream while a run is
// queued (the request is held, then fails) and idle streams are cut every few minutes, so the
// follower attaches again and again, resumes after the events it has already printed, and lets
// only the run's state stop it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/error.h"
#include "commands/run/watching/quiet_watch.h"
#include "commands/run/watching/run_version.h"
#include "service/run_state.h"

namespace commands::watching {

/// Receives each item to print: one log event's text without its trailing line feeds.
using LineSink = std::function<void(const std::string& line)>;

namespace detail {

/// The follow gave up without learning whether the run ended: the log shown may not be whole.
class RunEndUnknown : public base::Error {
 public:
  using base::Error::Error;
  std::string kind() const override { return "RunEndUnknown"; }
};

/// Hands every new log item of the kernel's run to `write` until the run has finished or the
/// follower gives up; each way ends with notes on standard error and returns. Output that can
/// no longer be written (its reader gone or not) throws WriteFailed. Pauses (on `clock`) between attempts grow 2, 5, 10, 20, 30 s. After five
/// failed attempts in a row it asks for the run's state. A queued run has no stream yet: its
/// failed attempts count for nothing and say nothing, each asking again, until the run has left
/// the queue; the queue is said once on standard error. An event is counted as seen before it
/// is printed, so a failure while printing never prints it again. When the stream could not bring the run's log whole (lost, or cut
/// short holding its last events back), the lines not shown come from the log as `logs`
/// fetches it.
/// A refused sign-in (process exit), a failed fetch and Ctrl-C pass through; a follow that gives
/// up not knowing whether the run ended throws RunEndUnknown once its notes are said and the
/// fetched log is shown: its attempts failing, or a stream that brings nothing, answered or not,
/// while more than QUIET_STATE_GRACE state questions in a row go unanswered (the first one
/// unanswered is said once).
/// When the kernel was run again, the note that says so on standard error goes to `new_run` too
/// (a copy of the log keeps the two runs apart); a failure to write it ends the follow as one
/// of `write`'s does. A run of the same lines again is told by the kernel's version, asked as
/// each stream opens within `checks`: a stream's first line waits for the answer no longer than
/// the line grace, and with no number the follow tells a new run by its lines alone. A later
/// number after lines were shown that the lines neither prove another run's nor rule out is
/// said once where the lines go on (a warning, in `new_run` too, and a `run_confirmed: false`
/// document in JSON mode), or at the run's end, and every ending repeats the warning, in
/// `new_run` too.
void follow_logs(const std::string& kernel_ref, const LineSink& write, base::Clock& clock = base::system_clock(),
                 const LineSink& new_run = {}, const CheckBudget& checks = {}, const QuietBounds& quiet = {});

}  // namespace detail
}  // namespace commands::watching
