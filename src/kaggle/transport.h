// The rules every request follows: the API base, credentials on signed calls only, time-outs,
// waiting on 429, bounded repeats of read-only calls, and error answers turned into HttpError.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/json.h"
#include "kaggle/errors.h"
#include "kaggle/http.h"

namespace kaggle {

/// What a call's answer must be to be read.
enum class Answer {
  /// Any JSON; an empty body reads as {}.
  Any,
  /// A JSON object: an empty body, or JSON of another type, is a ProtocolError.
  Object,
};

/// Whether a call may be sent again after a failure that leaves its outcome unknown.
enum class Repeat {
  /// Reads: repeated after a transport failure or a 502/503/504, a few times.
  Safe,
  /// A read Kaggle's service has failed for days at a time with 500 "Internal error" (the run's
  /// state): repeated as Safe is, and after a 500 too.
  Polled,
  /// Polled, for an asker that asks again on its own cadence: a 429 is not waited out but
  /// thrown at once, its Retry-After for the asker to keep between its questions.
  Paced,
  /// A push, a dataset creation, a cancel: a repeat could start a second run or version, so a
  /// transport failure or a server error is reported, never retried. A 429 is still waited
  /// out, since the server did not act on the request.
  Never,
};

/// The answer limit of calls that carry a whole run log or kernel source.
inline constexpr std::size_t LARGE_ANSWER_LIMIT = std::size_t{64} << 20;

/// What takes an answer as it arrives.
struct StreamReader {
  /// The answer (or what is read from it), piece by piece.
  std::function<void(std::string_view bytes)> take;
  /// Asked when a try broke off after bytes were taken, to start afresh for a repeat; false
  /// when it cannot (what was taken has gone on), and the failure ends the call as a
  /// ProtocolError.
  std::function<bool()> restart;
  /// Told the answer's length, before its first byte, when the answer announces one.
  std::function<void(std::uint64_t bytes)> announced;
};

struct TransportOptions {
  std::string base_url;                 ///< from api_base_url()
  http::Timeouts timeouts;              ///< calls, downloads and uploads
  http::Timeouts stream_timeouts{std::chrono::seconds(30), std::chrono::seconds(600)};
  int transport_attempts = 3;           ///< tries of a read-only call when the network fails
  int rate_limit_attempts = 5;          ///< tries while the answer is 429
  double backoff_seconds = 1.0;         ///< first wait; doubles with each repeat
  double max_wait_seconds = 60;         ///< longest single wait, Retry-After included
  /// Longest time one call may take, its repeats and waits included (streams and downloads
  /// have only their idle limit).
  double call_deadline_seconds = 120;
  base::Clock* clock = nullptr;         ///< waits between tries; the system clock when null
  std::string user_agent = "tovrin";
};

class Transport {
 public:
  explicit Transport(TransportOptions options);

  const TransportOptions& options() const { return options_; }
  /// True when the API itself is on plain http at a loopback address (a local test server), so
  /// that the addresses it hands out may be too.
  bool loopback_http() const { return loopback_http_; }

  /// POST {base}/v1/{service}/{method} with `body`, signed when `auth` is given, ended
  /// within the call deadline, or within `within_seconds` when given (no repeat waits past it).
  /// Returns the answer's JSON ({} for an empty body). Throws HttpError, NetworkError,
  /// ProtocolError (an answer that is not JSON, or not of the form `answer` asks for, or longer
  /// than `answer_limit` bytes) or base::Abort (an interrupt).
  base::Json rpc(std::string_view service, std::string_view method, const base::Json& body,
                 const http::Credentials* auth, Repeat repeat,
                 std::size_t answer_limit = http::DEFAULT_BODY_LIMIT, Answer answer = Answer::Any,
                 std::optional<double> within_seconds = std::nullopt) const;

  /// rpc() that reads of the answer only the top-level members `members` names, as the answer
  /// arrives, and passes over the rest unkept, however long: what is kept is bounded
  /// (http::DEFAULT_BODY_LIMIT bytes; a ProtocolError past it), and the call by its deadline.
  /// Returns those members of an object (Kaggle's failure members, code and message, are read
  /// too); under Answer::Any, {} for a blank answer and null for another JSON value.
  base::Json rpc_members(std::string_view service, std::string_view method, const base::Json& body,
                         const http::Credentials* auth, Repeat repeat, std::span<const std::string_view> members,
                         Answer answer = Answer::Object, std::optional<double> within_seconds = std::nullopt) const;

  /// rpc() whose 2xx answer goes to `reader` as it arrives, unbounded, and returns nothing.
  /// The answer, however long, is bounded by the idle limit alone (the call deadline bounds the
  /// waits between tries).
  void rpc_streamed(std::string_view service, std::string_view method, const base::Json& body,
                    const http::Credentials* auth, Repeat repeat, const StreamReader& reader) const;
  /// A request with the transport's time-outs and user agent filled in.
  http::Request request(std::string method, std::string url) const;

  /// The status of a failure Kaggle reports inside a 2xx answer ({"code": 4xx or 5xx, …}).
  static std::optional<int> reported_failure(const base::Json& answer);

  /// Runs `attempt` until it succeeds or the rules say stop; between tries waits on the clock.
  /// With a `deadline`, no wait reaches past it: the last failure is thrown instead.
  template <typename F>
  auto retrying(Repeat repeat, F&& attempt, std::optional<base::Clock::TimePoint> deadline = std::nullopt) const
      -> decltype(attempt());

  /// The failure an error answer stands for. Its message never shows an access token, nor a
  /// secret of `in_use` (the credentials the request was signed with), should the answer
  /// echo one.
  HttpError error_of(const http::Response& response, const http::Credentials* in_use = nullptr,
                     std::string note = "") const;

  /// The clock used for waits.
  base::Clock& clock() const;

 private:
  // The POST of one RPC call, its body and auth in place.
  http::Request rpc_request(std::string_view service, std::string_view method, const base::Json& body,
                            const http::Credentials* auth) const;
  // What a call returns of a 2xx `response` whose JSON is `value` (nothing for blank text), once
  // checked against the failure Kaggle may report inside it and the form `answer` asks for.
  base::Json accepted(std::string_view method, http::Response response, std::optional<base::Json> value,
                      Answer answer, const http::Credentials* auth) const;

  double backoff(int tries) const {
    return std::min(options_.max_wait_seconds, options_.backoff_seconds * std::pow(2.0, tries - 1));
  }

  TransportOptions options_;
  bool loopback_http_ = false;
};

/// True for the gateway answers that say "try again": 502, 503, 504.
inline bool is_transient_status(int status) { return status == 502 || status == 503 || status == 504; }

template <typename F>
auto Transport::retrying(Repeat repeat, F&& attempt, std::optional<base::Clock::TimePoint> deadline) const
    -> decltype(attempt()) {
  int failures = 0, rate_limited = 0;
  while (true) {
    double wait = 0;
    std::exception_ptr failure;
    try {
      return attempt();
    } catch (const HttpError& e) {
      const bool polled = repeat == Repeat::Polled || repeat == Repeat::Paced;
      if (e.status() == 429 && repeat != Repeat::Paced && ++rate_limited < options_.rate_limit_attempts) {
        wait = e.retry_after().value_or(backoff(rate_limited));
      } else if (repeat != Repeat::Never &&
                 (is_transient_status(e.status()) || (polled && e.status() == 500)) &&
                 ++failures < options_.transport_attempts) {
        wait = e.retry_after().value_or(backoff(failures));
      } else {
        throw;
      }
      failure = std::current_exception();
    } catch (const NetworkError&) {
      if (repeat == Repeat::Never || ++failures >= options_.transport_attempts) throw;
      wait = backoff(failures);
      failure = std::current_exception();
    }
    auto pause = base::seconds(std::min(wait, options_.max_wait_seconds));
    if (deadline && clock().now() + pause >= *deadline) std::rethrow_exception(failure);
    clock().sleep_for(pause);
  }
}

}  // namespace kaggle
