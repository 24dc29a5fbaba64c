// One HTTP exchange on libcurl, driven from the calling thread so that Ctrl-C, a cancel from
// another thread and time-outs end it promptly, and so that no exception ever crosses libcurl.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kaggle::http {

struct Timeouts {
  std::chrono::milliseconds connect{30'000};
  /// A transfer that moves no byte for this long is abandoned; zero means never.
  std::chrono::milliseconds idle{120'000};
};

/// What a signed request carries, handed to libcurl and never put in a URL or a header text of
/// ours: an access token, sent as "Authorization: Bearer", when `token` is set; else the user
/// name and key, sent as HTTP Basic.
struct Credentials {
  /// The account; with a token it is not sent, and known only once Kaggle has named it.
  std::string username;
  std::string key;
  std::string token;

  bool is_token() const { return !token.empty(); }
};

/// The bytes a PUT sends: `length` bytes of the open file `fd` from `offset`.
struct UploadBody {
  int fd = -1;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

/// The most of a 2xx answer's body kept in memory when no sink takes it.
inline constexpr std::size_t DEFAULT_BODY_LIMIT = std::size_t{8} << 20;

struct Request {
  std::string method = "GET";  ///< GET, POST or PUT
  std::string url;
  std::vector<std::string> headers;  ///< "Name: value" lines
  std::string body;                  ///< the POST body
  std::optional<UploadBody> upload;  ///< the PUT body
  const Credentials* auth = nullptr;  ///< signed requests only; never for signed URLs
  Timeouts timeouts;
  /// When set, the whole exchange must be over by then, however steadily bytes arrive.
  std::optional<std::chrono::steady_clock::time_point> deadline;
  /// A 2xx body longer than this (with no sink) ends the transfer with BodyTooLarge.
  std::size_t body_limit = DEFAULT_BODY_LIMIT;
  std::string user_agent = "tovrin";
};

/// Response header fields with lower-case names, in arrival order.
class Headers {
 public:
  void add(std::string name, std::string value) { fields_.emplace_back(std::move(name), std::move(value)); }
  void clear() { fields_.clear(); }
  /// The last value of `name` (lower case), or nothing.
  std::optional<std::string> get(std::string_view name) const;

 private:
  std::vector<std::pair<std::string, std::string>> fields_;
};

struct Response {
  int status = 0;
  Headers headers;
  /// The body, unless a sink took it. Bodies of error answers are kept up to 1 MiB (the rest
  /// is dropped); a longer 2xx body than the request's limit is refused.
  std::string body;
};

/// Takes the body of a 2xx answer as it arrives. What it throws ends the transfer and is
/// rethrown by Transfer::run/step.
using BodySink = std::function<void(std::string_view)>;

/// One request. Not copyable; one thread drives it, any thread may cancel it.
class Transfer {
 public:
  explicit Transfer(Request request, BodySink sink = {});
  ~Transfer();
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  /// Runs to the end and returns the answer (whatever its status).
  /// Throws NetworkError when no complete answer arrived, base::Abort (an interrupt) on Ctrl-C,
  /// Cancelled after cancel(), or what the sink threw.
  Response run();

  /// Runs until new bytes reached the sink, the answer's header came whole, or the transfer
  /// ended; returns false once it ended. Throws as run() does.
  bool step();

  /// Status and header fields so far (status 0 until the header arrived).
  int status() const { return status_; }
  const Headers& headers() const { return headers_; }
  /// True once the whole header of the final answer arrived.
  bool header_complete() const { return header_complete_; }

  /// Ends the transfer from any thread: the driving thread's step() or run() throws Cancelled.
  void cancel();

 private:
  struct Handles;
  static size_t on_header(char* data, size_t size, size_t count, void* self);
  static size_t on_body(char* data, size_t size, size_t count, void* self);
  static size_t on_read(char* data, size_t size, size_t count, void* self);
  void finish();
  void rethrow_pending();

  Request request_;
  BodySink sink_;
  std::unique_ptr<Handles> handles_;
  int status_ = 0;
  Headers headers_;
  bool header_complete_ = false;
  std::string body_;
  std::uint64_t delivered_ = 0;
  std::uint64_t sent_ = 0;
  bool done_ = false;
  bool started_ = false;
  std::chrono::steady_clock::time_point last_activity_{};
  std::exception_ptr pending_;
  std::atomic<bool> cancelled_{false};
  char error_buffer_[256] = {};
};

/// The transfer was ended by Transfer::cancel.
class Cancelled : public std::exception {
 public:
  const char* what() const noexcept override { return "transfer cancelled"; }
};

/// A 2xx answer was longer than the request's body limit.
class BodyTooLarge : public std::exception {
 public:
  const char* what() const noexcept override { return "answer too large"; }
};

/// Seconds to wait according to a Retry-After value: whole seconds or an HTTP date.
std::optional<double> parse_retry_after(std::string_view value, double now_epoch_seconds);

}  // namespace kaggle::http
