#include "service/wait.h"

#include <algorithm>
#include <chrono>

#include "base/error.h"
#include "base/exit.h"
#include "base/python_text.h"
#include "base/text.h"
#include "kaggle/client.h"
#include "kaggle/errors.h"
#include "kaggle/refs.h"
#include "service/client_cache.h"
#include "service/failures.h"

namespace service {

namespace {

// Failures a run's wait may outlast: no answer, an answer that cannot be read, the rate limit
// and the server's own errors. Any other refusal (a kernel Kaggle does not know) stays.
bool may_pass(const std::exception& failure) {
  if (dynamic_cast<const kaggle::NetworkError*>(&failure) || dynamic_cast<const kaggle::ProtocolError*>(&failure)) {
    return true;
  }
  const auto* answered = dynamic_cast<const kaggle::HasHttpStatus*>(&failure);
  const std::optional<int> status = answered ? answered->http_status() : std::nullopt;
  return status && (*status == 429 || *status >= 500);
}

double seconds_value(const Seconds& s) {
  if (const auto* whole = std::get_if<long long>(&s)) return static_cast<double>(*whole);
  return std::get<double>(s);
}

// How long the next status request may take: a paced wait's never runs far past its deadline.
std::optional<double> answer_bound(const PollOptions& options, base::Clock::Duration left) {
  if (!options.paced) return options.answer_within;
  const double bound = std::max(std::chrono::duration<double>(left).count(), PACED_LAST_ANSWER);
  return options.answer_within ? std::min(*options.answer_within, bound) : bound;
}

// The Retry-After of a 429, when it said one.
std::optional<double> rest_asked(const std::exception& failure) {
  const auto* refused = dynamic_cast<const kaggle::HttpError*>(&failure);
  return refused && refused->status() == 429 ? refused->retry_after() : std::nullopt;
}

}  // namespace

void take_failed_poll(const std::exception& failure, FailedPolls& failed, bool only_passing) {
  if (detail::is_auth_error(failure)) throw SignInRefused(failure.what(), credentials_place());
  if (only_passing && !may_pass(failure)) throw;
  ++failed.count;
  failed.last = base::first_line(failure.what());
}

StatusRecord poll_until_done(std::string_view kernel_ref, const PollOptions& options) {
  base::Clock& clock = options.clock ? *options.clock : base::system_clock();
  // The steady clock: a wall-clock step (NTP, a resumed laptop) must not end or stretch the wait.
  const auto started = clock.now();
  const auto deadline = started + base::seconds(seconds_value(options.timeout));
  StatusRecord latest;  // the last answer; "unknown" before the first
  FailedPolls failed;
  auto timed_out = [&] {
    StatusRecord record = latest;
    record.status = RunState(RunState::Kind::Timeout);
    record.failure = "Timed out after " + seconds_text(options.timeout) + "s";
    record.elapsed = clock.seconds_since(started);
    record.failed_polls = failed;
    return record;
  };
  while (true) {
    std::optional<StatusRecord> answer;
    std::optional<double> rest;  // a paced wait's: Kaggle asked not to be asked again so soon
    try {
      answer = kernel_status(std::string(kernel_ref), answer_bound(options, deadline - clock.now()), options.paced);
    } catch (const std::exception& failure) {
      if (options.paced) rest = rest_asked(failure);
      take_failed_poll(failure, failed, true);
    }
    if (answer) {
      failed = {};
      latest = std::move(*answer);
      latest.elapsed = clock.seconds_since(started);
      if (options.callback) options.callback(latest);
      if (is_terminal(latest.status)) return latest;
    } else if (options.on_failed_poll) {
      options.on_failed_poll(failed);
    }
    const auto remaining = deadline - clock.now();
    if (remaining <= base::Clock::Duration::zero()) return timed_out();
    const double pause = std::max({options.poll_interval, rest.value_or(0.0), 0.0});
    clock.sleep_for(std::min(base::seconds(pause), remaining));
    // Not asked again before the deadline, as Kaggle asked: the wait ends there.
    if (rest && base::seconds(*rest) >= remaining) return timed_out();
  }
}

namespace {

// The run's session number from a direct status request: 0 when the answer names none, nothing
// when the request fails.
std::optional<std::int64_t> kernel_session_id(kaggle::Client& client, std::string_view kernel_ref) {
  try {
    return client.kernels_status(kernel_ref).kernel_session_id.value_or(0);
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
  if (!session_id) return std::string(SESSION_UNKNOWN);
  if (*session_id == 0) return std::string(UNSUPPORTED);
  try {
    return cancel_via_session(*client, *session_id);
  } catch (const std::exception&) {
    return std::string(CANCEL_FAILED);
  }
}

std::string kernel_slug(std::string_view kernel_ref) { return kaggle::last_ref_part(kernel_ref); }

}  // namespace service
