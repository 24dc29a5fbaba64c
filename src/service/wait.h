// Waiting for a run to end, asking Kaggle to stop it, and the slug of a kernel reference.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/json.h"
#include "kaggle/types.h"
#include "service/run_state.h"

namespace kaggle {
class Client;
}

namespace service {

/// Seconds as the caller gave them: a whole number is written without a fraction ("3600"), a
/// fractional one always with one ("2.5", "60.0").
using Seconds = kaggle::Seconds;

struct PollOptions {
  double poll_interval = 10;
  Seconds timeout = 3600LL;
  /// Sees every record, the final terminal one included (never the timeout record).
  std::function<void(const StatusRecord&)> callback;
  /// Sees the failed requests in a row after each status request the wait outlasts.
  std::function<void(const FailedPolls&)> on_failed_poll;
  /// Waits and deadlines; the system clock when null.
  base::Clock* clock = nullptr;
  /// Seconds a status request (its repeats included) is waited for before it counts as a
  /// failed one; the transport's call deadline when none.
  std::optional<double> answer_within;
  /// One status request out at a time, on the wait's own cadence: a 429 is a failed poll at
  /// once, and the next comes no sooner than its Retry-After asks; no request outlasts the
  /// timeout by more than PACED_LAST_ANSWER seconds.
  bool paced = false;
};

/// The least a paced wait's request is given, however little of the timeout is left.
inline constexpr double PACED_LAST_ANSWER = 1;

/// Asks for the run state at once and then every poll_interval seconds until it is terminal
/// ("complete", "error", "cancelled") or the timeout has passed. Every record carries `elapsed`:
/// the seconds waited, on the steady clock, from just before the first status request.
/// Returns the terminal record, or the last record answered with "status" "timeout", "failure"
/// "Timed out after <timeout>s" and the requests that had failed in a row since. A status
/// request that fails in a way that may pass (see take_failed_poll) is counted and the
/// wait goes on; a refused sign-in ends it as SignInRefused; any other failure of the request or
/// the callbacks ends the wait and reaches the caller.
StatusRecord poll_until_done(std::string_view kernel_ref, const PollOptions& options = {});

/// The outcome words of cancel_kernel.
inline constexpr std::string_view CANCELLED = "cancelled";
inline constexpr std::string_view UNSUPPORTED = "unsupported";
inline constexpr std::string_view SESSION_UNKNOWN = "session unknown";
inline constexpr std::string_view CANCEL_FAILED = "failed";

/// Asks Kaggle to stop the kernel's run: "cancelled" when Kaggle accepted the request,
/// "unsupported" when Kaggle's status answer names no session (nothing is sent), "session
/// unknown" when the status request that would name it failed (nothing is sent), "failed" when
/// the cancel request failed, Kaggle answered it with an error, or no signed-in client could be
/// had.
/// The kernel itself is never deleted.
std::string cancel_kernel(std::string_view kernel_ref);

/// Takes a failed status request of a wait into `failed` (one more in a row, its first line the
/// last failure), from inside the handler of `failure`. A 401/403 that the fresh sign-in did not
/// mend ends the wait instead, as the refused sign-in it is (SignInRefused); so does, when
/// `only_passing`, a failure that will not pass by waiting (rethrown as it is): anything but no
/// answer, an answer that cannot be read, a 429 or a server error (5xx).
void take_failed_poll(const std::exception& failure, FailedPolls& failed, bool only_passing);

/// The last "/"-separated part of a reference once trailing "/" are removed: "owner/slug/"
/// gives "slug", "slug" gives "slug", "/" and "" give "".
std::string kernel_slug(std::string_view kernel_ref);

}  // namespace service
