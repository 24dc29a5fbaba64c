/*
 * Posts JSON to named service methods and turns each answer into a value or an exception.
 * rpc_request builds the request, and the three callers run it inside retrying with one deadline
 * fixed before the first attempt. rpc parses the whole body, rpc_members feeds the bytes to a
 * reader that keeps chosen members, and rpc_streamed hands them to the caller's reader. The first
 * two end in accepted, which also finds failures reported inside a 2xx answer; error_of builds the
 * HttpError and hides credentials in its message.
 */
#include "kaggle/transport.h"

#include <iterator>
#include <vector>

#include "base/text.h"
#include "kaggle/answer_members.h"
#include "kaggle/credentials.h"
#include "kaggle/secret_text.h"
#include "kaggle/url.h"

namespace kaggle {

namespace {

/// Where an error answer's JSON holds Kaggle's message, in the order looked at.
constexpr std::string_view MESSAGE_MEMBERS[] = {"message", "error", "errorMessage"};

/// Kaggle's message from an error answer: the "message" of a JSON body, or a short plain-text
/// body. HTML pages (what a proxy or the rate limiter may send) give nothing.
std::string message_of(const http::Response& response) {
  const std::string& body = response.body;
  try {
    auto json = base::json::parse(body);
    if (json.is_object()) {
      for (std::string_view key : MESSAGE_MEMBERS) {
        auto it = json.find(key);
        if (it != json.end() && it->is_string()) return base::text::strip(it->get<std::string>());
      }
    }
    // A body that parses as JSON ends here even without a message, so an array or a bare number
    // never reaches the plain-text branch.
    return "";
  } catch (const std::exception&) {
  }
  auto type = base::text::lower_ascii(response.headers.get("content-type").value_or(""));
  // Of a plain-text body only the first line is used. An empty body may have no line at all, hence
  // the test before [0].
  if (base::text::starts_with(type, "text/plain") && body.size() <= 300 && base::text::valid_utf8(body)) {
    return base::text::strip(base::text::splitlines(body).empty() ? "" : base::text::splitlines(body)[0]);
  }
  return "";
}

ProtocolError not_json(std::string_view method, int status) {
  return ProtocolError("Kaggle's answer to " + std::string(method) + " is not JSON (" + std::to_string(status) + " " +
                       std::string(reason_phrase(status)) + ")");
}

}  // namespace

Transport::Transport(TransportOptions options) : options_(std::move(options)) {
  auto url = parse_url(options_.base_url);
  loopback_http_ = url.scheme == "http" && is_loopback_host(url.host);
}

base::Clock& Transport::clock() const { return options_.clock ? *options_.clock : base::system_clock(); }

http::Request Transport::request(std::string method, std::string url) const {
  http::Request r;
  r.method = std::move(method);
  r.url = std::move(url);
  r.timeouts = options_.timeouts;
  r.user_agent = options_.user_agent;
  return r;
}

HttpError Transport::error_of(const http::Response& response, const http::Credentials* in_use, std::string note) const {
  std::optional<double> retry_after;
  if (auto value = response.headers.get("retry-after")) {
    // The header may hold a date instead of seconds, so the wall clock is needed to turn it into a
    // delay.
    retry_after = http::parse_retry_after(*value, clock().wall_seconds());
  }
  return HttpError(response.status, hide_printed_secrets(message_of(response), secrets_with_present(in_use)), retry_after, std::move(note));
}

// Only an integer "code" of 400 or more counts: {"code": 404} gives 404, while {"code": 0} and
// {"code": "404"} give nothing.
std::optional<int> Transport::reported_failure(const base::Json& answer) {
  if (!answer.is_object()) return std::nullopt;
  auto code = answer.find("code");
  if (code == answer.end() || !code->is_number_integer() || code->get<int>() < 400) return std::nullopt;
  return code->get<int>();
}

http::Request Transport::rpc_request(std::string_view service, std::string_view method, const base::Json& body,
                                     const http::Credentials* auth) const {
  auto req = request("POST", options_.base_url + "/v1/" + std::string(service) + "/" + std::string(method));
  req.headers = {"Content-Type: application/json", "Accept: application/json"};
  req.body = body.dump();
  req.auth = auth;
  return req;
}

base::Json Transport::rpc(std::string_view service, std::string_view method, const base::Json& body,
                          const http::Credentials* auth, Repeat repeat, std::size_t answer_limit,
                          Answer form, std::optional<double> within_seconds) const {
  auto req = rpc_request(service, method, body, auth);
  req.body_limit = answer_limit;
  // Fixed once, outside the repeated part, so all attempts share it: with 60 seconds and a first
  // attempt that took 20, the next has at most 40 left.
  const auto deadline = clock().now() + base::seconds(within_seconds.value_or(options_.call_deadline_seconds));
  return retrying(repeat, [&] {
    // What is left of the call's time, on the clock the transfer keeps.
    req.deadline = std::chrono::steady_clock::now() + (deadline - clock().now());
    http::Response response;
    try {
      response = http::Transfer(req).run();
    } catch (const http::BodyTooLarge&) {
      throw ProtocolError("Kaggle's answer to " + std::string(method) + " is larger than " +
                          std::to_string(answer_limit >> 20) + " MiB; it was not read");
    }
    // Checked before parsing, so an HTML error page is reported by its status and not as an answer
    // that is not JSON.
    if (response.status < 200 || response.status >= 300) throw error_of(response, auth);
    std::optional<base::Json> answer;
    // A blank body leaves `answer` unset; whether that is acceptable is decided in accepted, by
    // `form`.
    if (base::text::first_non_space(response.body) != response.body.size()) {
      try {
        answer = base::json::parse(response.body);
      } catch (const std::exception&) {
        throw not_json(method, response.status);
      }
    }
    return accepted(method, std::move(response), std::move(answer), form, auth);
  }, deadline);
}

base::Json Transport::rpc_members(std::string_view service, std::string_view method, const base::Json& body,
                                  const http::Credentials* auth, Repeat repeat,
                                  std::span<const std::string_view> members, Answer form,
                                  std::optional<double> within_seconds) const {
  auto req = rpc_request(service, method, body, auth);
  std::vector<std::string_view> kept(members.begin(), members.end());
  kept.push_back("code");  // a failure Kaggle reports inside a 2xx answer, and its words
  kept.insert(kept.end(), std::begin(MESSAGE_MEMBERS), std::end(MESSAGE_MEMBERS));
  const auto deadline = clock().now() + base::seconds(within_seconds.value_or(options_.call_deadline_seconds));
  return retrying(repeat, [&] {
    // However long the answer, the call ends by its deadline.
    req.deadline = std::chrono::steady_clock::now() + (deadline - clock().now());
    // A new reader for each attempt, so members read before a connection broke do not mix with
    // those of the repeat.
    AnswerMembers reader(kept, http::DEFAULT_BODY_LIMIT);
    http::Transfer transfer(req, [&reader](std::string_view bytes) { reader.feed(bytes); });
    http::Response response;
    std::optional<base::Json> answer;
    try {
      response = transfer.run();
      if (response.status >= 200 && response.status < 300) answer = reader.finish();
    } catch (const json_scan::Malformed&) {
      // When run() throws, `response` has not been assigned, so the status is taken from the
      // transfer, which is declared outside the try for this.
      throw not_json(method, transfer.status());
    } catch (const KeptTooLong&) {
      throw ProtocolError("Kaggle's answer to " + std::string(method) + " holds more than " +
                          std::to_string(http::DEFAULT_BODY_LIMIT >> 20) + " MiB in the members read; it was not used");
    }
    if (response.status < 200 || response.status >= 300) throw error_of(response, auth);
    // No body was kept: the failure's words are read from the members that hold them.
    if (answer && reported_failure(*answer)) response.body = base::json::compact(*answer);
    return accepted(method, std::move(response), std::move(answer), form, auth);
  }, deadline);
}

// Last step of rpc and rpc_members for a 2xx answer. The order matters: a reported failure is
// thrown before the form is checked, so the caller gets Kaggle's own words.
base::Json Transport::accepted(std::string_view method, http::Response response, std::optional<base::Json> value,
                               Answer form, const http::Credentials* auth) const {
  const auto not_an_object = [&] {
    return ProtocolError("Kaggle's answer to " + std::string(method) + " is not a JSON object (" +
                         std::to_string(response.status) + " " + std::string(reason_phrase(response.status)) + ")");
  };
  if (!value) {
    if (form == Answer::Object) throw not_an_object();
    // Without Answer::Object, a blank answer counts as an empty object.
    return base::Json::object();
  }
  if (auto status = reported_failure(*value)) {
    // The error carries the code from the body: {"code": 403} in a 200 answer is thrown as a 403.
    // error_of then reads the message from response.body, which must therefore hold the answer's
    // text.
    response.status = *status;
    throw error_of(response, auth);
  }
  if (form == Answer::Object && !value->is_object()) throw not_an_object();
  return std::move(*value);
}

void Transport::rpc_streamed(std::string_view service, std::string_view method, const base::Json& body,
                             const http::Credentials* auth, Repeat repeat, const StreamReader& reader) const {
  auto req = rpc_request(service, method, body, auth);
  const auto deadline = clock().now() + base::seconds(options_.call_deadline_seconds);
  retrying(repeat, [&] {
    // Belongs to one attempt: a repeat starts with nothing delivered and announces its length
    // anew.
    bool delivered = false;
    http::Response response;
    try {
      // The callback needs the headers of the transfer it is itself passed to. The pointer is
      // filled in after construction and must be set before run().
      const http::Transfer* transfer = nullptr;
      http::Transfer attempt(req, [&](std::string_view bytes) {
        // The length is announced ahead of the first bytes, when the headers are there to read; a
        // missing or negative one is not announced.
        if (!delivered && reader.announced) {
          auto length = base::text::parse_int(transfer->headers().get("content-length").value_or(""));
          if (length && *length >= 0) reader.announced(static_cast<std::uint64_t>(*length));
        }
        delivered = delivered || !bytes.empty();
        reader.take(bytes);
      });
      transfer = &attempt;
      response = attempt.run();
    } catch (const NetworkError& e) {
      // The reader is asked to restart only if it has been given bytes. When it refuses, a
      // ProtocolError replaces the NetworkError; otherwise the NetworkError goes on to retrying,
      // which decides about a repeat.
      if (delivered && !reader.restart()) {
        throw ProtocolError("Kaggle's answer to " + std::string(method) + " broke off: " + e.what());
      }
      throw;
    }
    if (response.status < 200 || response.status >= 300) throw error_of(response, auth);
  }, deadline);
}

}  // namespace kaggle
