#include "service/wait.h"

#include <algorithm>

#include "base/exit.h"
#include "base/python_text.h"
#include "base/text.h"
#include "kaggle/client.h"
#include "kaggle/refs.h"
#include "service/client_cache.h"
#include "service/failures.h"

namespace service {

namespace {

double seconds_value(const Seconds& s) {
  if (const auto* whole = std::get_if<long long>(&s)) return static_cast<double>(*whole);
  return std::get<double>(s);
}

}  // namespace

StatusRecord poll_until_done(std::string_view kernel_ref, const PollOptions& options) {
  base::Clock& clock = options.clock ? *options.clock : base::system_clock();
  // The steady clock: a wall-clock step (NTP, a resumed laptop) must not end or stretch the wait.
  const auto started = clock.now();
  const auto deadline = started + base::seconds(seconds_value(options.timeout));
  while (true) {
    StatusRecord record = kernel_status(std::string(kernel_ref));
    record.elapsed = clock.seconds_since(started);
    if (options.callback) options.callback(record);
    if (is_terminal(record.status)) return record;
    const auto remaining = deadline - clock.now();
    if (remaining <= base::Clock::Duration::zero()) {
      record.status = RunState(RunState::Kind::Timeout);
      record.failure = "Timed out after " + seconds_text(options.timeout) + "s";
      record.elapsed = clock.seconds_since(started);
      return record;
    }
    clock.sleep_for(std::min(base::seconds(std::max(options.poll_interval, 0.0)), remaining));
  }
}

namespace {

// The run's session number from a direct status request, or nothing (also when it fails).
std::optional<std::int64_t> kernel_session_id(kaggle::Client& client, std::string_view kernel_ref) {
  try {
    return client.kernels_status(kernel_ref).kernel_session_id;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Cancels a session by its number: "cancelled", or "failed" when Kaggle's answer carries an
// error message. Failures of the request reach the caller.
std::string cancel_via_session(kaggle::Client& client, std::int64_t session_id) {
  // Kaggle answers a refused cancel with an error message rather than an error status.
  auto answer = client.cancel_kernel_session(session_id);
  return std::string(answer.error_message.empty() ? CANCELLED : CANCEL_FAILED);
}

}  // namespace

std::string cancel_kernel(std::string_view kernel_ref) {
  std::shared_ptr<kaggle::Client> client;
  try {
    client = get_client();
  } catch (const NoClient&) {
    return std::string(CANCEL_FAILED);  // no signed-in client; why is not shown here
  }
  // Kaggle cancels by session only.
  auto session_id = kernel_session_id(*client, kernel_ref);
  if (!session_id || *session_id == 0) return std::string(UNSUPPORTED);
  try {
    return cancel_via_session(*client, *session_id);
  } catch (const std::exception&) {
    return std::string(CANCEL_FAILED);
  }
}

std::string kernel_slug(std::string_view kernel_ref) { return kaggle::last_ref_part(kernel_ref); }

}  // namespace service
