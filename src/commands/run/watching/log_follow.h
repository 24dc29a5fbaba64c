// `logs --follow`: the reconnecting follower. Kaggle's live log stream ends within seconds while
// a run is queued and idle streams are cut every few minutes, so the follower attaches again
// and again, resumes after the events it has already printed, and lets only the run's state
// stop it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"

namespace commands::watching {

/// Receives each item to print: one log event's text without its trailing line feeds.
using LineSink = std::function<void(const std::string& line)>;

namespace detail {

/// Hands every new log item of the kernel's run to `write` until the run has finished, the
/// follower gives up, or output can no longer be written; each way ends with notes on standard
/// error and returns. Pauses (on `clock`) between attempts grow 2, 5, 10, 20, 30 s. An event is
/// counted as seen before it is printed, so a failure while printing never prints it again.
/// A refused sign-in (process exit), a failed fallback fetch and Ctrl-C pass through.
void follow_logs(const std::string& kernel_ref, const LineSink& write, base::Clock& clock = base::system_clock());

/// Whether the run is still going: true when its state is not final, false when it is, nothing
/// when Kaggle could not be asked. A refused sign-in passes through.
std::optional<bool> kernel_running(const std::string& kernel_ref);

}  // namespace detail
}  // namespace commands::watching
