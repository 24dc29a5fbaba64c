/*
 * Performs a single HTTP request through libcurl's multi interface, driven by the caller rather
 * than by a thread of its own. The constructor configures the handles, and each step() then lets
 * libcurl work until headers complete, body bytes arrive or the transfer ends, while run() simply
 * repeats step() and gathers the answer. During multi_perform libcurl calls back into on_header,
 * on_body and on_read, which share status, counters and the time of last activity with step(). An
 * exception raised inside a callback is parked in pending_ and thrown again once control is back
 * outside libcurl.
 */
#include "kaggle/http.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/exit.h"
#include "base/shared_library.h"
#include "base/signals.h"
#include "base/text.h"
#include "kaggle/curl_api.h"
#include "kaggle/errors.h"
#include "kaggle/url.h"

namespace kaggle::http {

namespace {

// Bodies of answers outside 2xx are kept up to 1 MiB; what follows is read and dropped, so a long
// error page doesn't end the transfer.
constexpr size_t ERROR_BODY_LIMIT = 1 << 20;

// Settings our safety rests on: a library that refuses one is not used at all.
void require(CURLcode code, const char* what) {
  if (code != CURLE_OK) {
    throw base::LibraryMissing(CURL_SONAME, std::string("it refused to ") + what + " (" + curl().easy_strerror(code) + ")");
  }
}

// A proxy would see loopback traffic, credentials included, in the clear: local servers are
// reached directly, and nothing on plain http goes through a proxy.
bool bypasses_proxy(const std::string& url) {
  try {
    Url parts = parse_url(url);
    return parts.scheme != "https" || is_loopback_host(parts.host);
  } catch (const std::exception&) {
    // An address that can't be parsed counts as one to reach directly, so doubt never sends it
    // through a proxy.
    return true;
  }
}

// Used while building error messages, so a parse failure yields a neutral phrase instead of
// replacing the error being reported.
std::string host_of(const std::string& url) {
  try {
    return parse_url(url).host;
  } catch (const std::exception&) {
    return "the server";
  }
}

}  // namespace

// Searches from the back, so of repeated fields the last one received wins. The comparison is
// exact and on_header stores names in lower case: ask for "retry-after", not "Retry-After".
std::optional<std::string> Headers::get(std::string_view name) const {
  for (auto it = fields_.rbegin(); it != fields_.rend(); ++it) {
    if (it->first == name) return it->second;
  }
  return std::nullopt;
}

struct Transfer::Handles {
  CURL* easy = nullptr;
  CURLM* multi = nullptr;
  curl_slist* headers = nullptr;
  bool attached = false;

  // The order matters: the easy handle leaves the multi handle before either is cleaned up, and
  // the header list goes last because libcurl uses it without copying. Each check allows for a
  // constructor that threw halfway.
  ~Handles() {
    const auto& api = curl();
    if (attached) api.multi_remove_handle(multi, easy);
    if (easy) api.easy_cleanup(easy);
    if (multi) api.multi_cleanup(multi);
    if (headers) api.slist_free_all(headers);
  }
};

// libcurl is given `this` as callback data, so the object must stay at one address for as long as
// the handles live.
Transfer::Transfer(Request request, BodySink sink)
    : request_(std::move(request)), sink_(std::move(sink)), handles_(std::make_unique<Handles>()) {
  const auto& api = curl();
  auto& h = *handles_;
  h.easy = api.easy_init();
  h.multi = api.multi_init();
  if (!h.easy || !h.multi) throw NetworkError("could not start a network transfer");
  for (const auto& line : request_.headers) h.headers = api.slist_append(h.headers, line.c_str());
  // Our bodies are small JSON or files we resume ourselves; the extra round trip buys nothing.
  h.headers = api.slist_append(h.headers, "Expect:");

  CURL* e = h.easy;
  api.easy_setopt(e, CURLOPT_URL, request_.url.c_str());
  api.easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  api.easy_setopt(e, CURLOPT_ERRORBUFFER, error_buffer_);
  // Redirects are followed by the caller, which checks each address and drops credentials.
  api.easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  require(api.easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https"), "limit transfers to http and https");
  // "*" matches every host, which also overrides proxies set through environment variables.
  if (bypasses_proxy(request_.url)) require(api.easy_setopt(e, CURLOPT_NOPROXY, "*"), "bypass proxies");
  api.easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  api.easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  api.easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request_.timeouts.connect.count()));
  api.easy_setopt(e, CURLOPT_USERAGENT, request_.user_agent.c_str());
  api.easy_setopt(e, CURLOPT_HTTPHEADER, h.headers);
  api.easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
  api.easy_setopt(e, CURLOPT_HEADERDATA, this);
  api.easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::on_body);
  api.easy_setopt(e, CURLOPT_WRITEDATA, this);
  if (request_.auth && request_.auth->is_token()) {
    // libcurl writes the header itself: the token never passes through a header line of ours.
    require(api.easy_setopt(e, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BEARER)), "send an access token");
    require(api.easy_setopt(e, CURLOPT_XOAUTH2_BEARER, request_.auth->token.c_str()), "send an access token");
  } else if (request_.auth) {
    api.easy_setopt(e, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    api.easy_setopt(e, CURLOPT_USERNAME, request_.auth->username.c_str());
    api.easy_setopt(e, CURLOPT_PASSWORD, request_.auth->key.c_str());
  }
  if (request_.method == "POST") {
    api.easy_setopt(e, CURLOPT_POST, 1L);
    // libcurl keeps this pointer and does not copy the body, so request_.body must stay unchanged
    // until the transfer is over. The explicit size lets it hold zero bytes.
    api.easy_setopt(e, CURLOPT_POSTFIELDS, request_.body.data());
    api.easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request_.body.size()));
  } else if (request_.method == "PUT") {
    api.easy_setopt(e, CURLOPT_UPLOAD, 1L);
    api.easy_setopt(e, CURLOPT_READFUNCTION, &Transfer::on_read);
    api.easy_setopt(e, CURLOPT_READDATA, this);
    auto length = request_.upload ? request_.upload->length : 0;
    api.easy_setopt(e, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(length));
  } else {
    api.easy_setopt(e, CURLOPT_HTTPGET, 1L);
  }
  if (api.multi_add_handle(h.multi, e) != CURLM_OK) throw NetworkError("could not start a network transfer");
  h.attached = true;
}

Transfer::~Transfer() = default;

size_t Transfer::on_header(char* data, size_t size, size_t count, void* self_ptr) {
  auto* self = static_cast<Transfer*>(self_ptr);
  size_t n = size * count;
  self->last_activity_ = std::chrono::steady_clock::now();
  std::string_view line(data, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (base::text::starts_with(line, "HTTP/")) {
    // A new status line: an interim answer (100 Continue) or the final one starts over.
    self->headers_.clear();
    self->header_complete_ = false;
    auto sp = line.find(' ');
    // Takes the three characters after the first space: "HTTP/1.1 404 Not Found" gives 404, and
    // "HTTP/2 200" gives 200. A status line without a space gives 0, which counts as no success.
    self->status_ = sp == std::string_view::npos ? 0 : std::atoi(std::string(line.substr(sp + 1, 3)).c_str());
  } else if (line.empty()) {
    // The blank line after a 1xx answer doesn't complete the headers, since the final answer is
    // still to come.
    if (self->status_ >= 200) self->header_complete_ = true;
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    std::string name = base::text::lower_ascii(line.substr(0, colon));
    std::string value = base::text::strip(line.substr(colon + 1));
    self->headers_.add(std::move(name), std::move(value));
  }
  return n;
}

// Only 2xx bytes reach the sink; an error body is collected in body_ even when there is a sink, so
// the caller can still read it.
size_t Transfer::on_body(char* data, size_t size, size_t count, void* self_ptr) {
  auto* self = static_cast<Transfer*>(self_ptr);
  size_t n = size * count;
  self->last_activity_ = std::chrono::steady_clock::now();
  bool success = self->status_ >= 200 && self->status_ < 300;
  if (success && self->sink_) {
    try {
      self->sink_(std::string_view(data, n));
    } catch (...) {
      self->pending_ = std::current_exception();
      return 0;  // anything but n makes libcurl stop with a write error
    }
  } else if (success) {
    // Compared by subtraction so that the sum can't overflow. With a limit of 100 and 90 bytes
    // held, a piece of 11 is refused whole and one of 10 fits.
    if (n > self->request_.body_limit - self->body_.size()) {
      self->pending_ = std::make_exception_ptr(BodyTooLarge());
      return 0;
    }
    self->body_.append(data, n);
  } else if (self->body_.size() < ERROR_BODY_LIMIT) {
    self->body_.append(data, std::min(n, ERROR_BODY_LIMIT - self->body_.size()));
  }
  // Counts dropped error bytes too, so step() sees progress whenever the server sends any.
  self->delivered_ += n;
  return n;
}

// Reads at an explicit offset, leaving the descriptor's own position alone; a short read is fine,
// as sent_ advances by what was really read.
size_t Transfer::on_read(char* data, size_t size, size_t count, void* self_ptr) {
  auto* self = static_cast<Transfer*>(self_ptr);
  const auto& up = *self->request_.upload;
  std::uint64_t left = up.length - self->sent_;
  size_t want = static_cast<size_t>(std::min<std::uint64_t>(left, size * count));
  if (want == 0) return 0;
  ssize_t got;
  do {
    got = ::pread(up.fd, data, want, static_cast<off_t>(up.offset + self->sent_));
  } while (got < 0 && errno == EINTR);
  // Zero here means the file ended before the announced length, so the upload is aborted rather
  // than left short.
  if (got <= 0) return CURL_READFUNC_ABORT;
  self->sent_ += static_cast<std::uint64_t>(got);
  self->last_activity_ = std::chrono::steady_clock::now();
  return static_cast<size_t>(got);
}

void Transfer::rethrow_pending() {
  if (pending_) {
    auto e = pending_;
    pending_ = nullptr;
    done_ = true;
    std::rethrow_exception(e);
  }
}

void Transfer::finish() {
  const auto& api = curl();
  done_ = true;
  int left = 0;
  CURLcode code = CURLE_OK;
  while (CURLMsg* msg = api.multi_info_read(handles_->multi, &left)) {
    if (msg->msg == CURLMSG_DONE) code = msg->data.result;
  }
  // Comes before the result code is judged: a callback that stopped the transfer also makes
  // libcurl report a write error, and the parked exception is the real cause.
  rethrow_pending();
  if (code == CURLE_OK) return;
  std::string detail = error_buffer_[0] ? std::string(error_buffer_) : api.easy_strerror(code);
  std::string host = host_of(request_.url);
  if (code == CURLE_OPERATION_TIMEDOUT) {
    throw NetworkError("Connection to " + host + " timed out: " + detail);
  }
  throw NetworkError("Connection to " + host + " failed: " + detail);
}

bool Transfer::step() {
  if (done_) return false;
  const auto& api = curl();
  std::uint64_t before = delivered_;
  const bool header_before = header_complete_;
  if (!started_) {
    started_ = true;
    last_activity_ = std::chrono::steady_clock::now();
  }
  const auto idle = request_.timeouts.idle;
  while (true) {
    int running = 0;
    api.multi_perform(handles_->multi, &running);
    rethrow_pending();
    // Progress is reported before completion. If the last bytes arrive in the same call that ends
    // the transfer, this returns true, and the next step() finds nothing running and finishes.
    if (delivered_ != before || header_complete_ != header_before) return true;
    if (running == 0) {
      finish();
      return false;
    }
    if (cancelled_.load()) {
      done_ = true;
      throw Cancelled();
    }
    if (base::signals::interrupted()) {
      done_ = true;
      throw base::Abort::interrupt();
    }
    auto now = std::chrono::steady_clock::now();
    auto wait = std::chrono::milliseconds(1000);
    if (request_.deadline) {
      if (now >= *request_.deadline) {
        done_ = true;
        throw NetworkError("Connection to " + host_of(request_.url) + " timed out: the answer did not complete in time");
      }
      // Rounded up: 0.4 ms left becomes 1 ms, not a wait of zero that would spin.
      wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(*request_.deadline - now));
    }
    // Our own idle clock: libcurl's low-speed limit only counts whole seconds.
    if (idle.count() > 0) {
      auto quiet = std::chrono::duration_cast<std::chrono::milliseconds>(now - last_activity_);
      if (quiet >= idle) {
        done_ = true;
        throw NetworkError("Connection to " + host_of(request_.url) + " timed out: no data for " +
                           base::text::fixed(static_cast<double>(idle.count()) / 1000.0, idle.count() % 1000 ? 1 : 0) +
                           " seconds");
      }
      wait = std::min(wait, idle - quiet);
    }
    // Lets a signal interrupt the poll at once; without a descriptor (negative) no extra entry is
    // passed.
    curl_waitfd wake{base::signals::wake_fd(), CURL_WAIT_POLLIN, 0};
    int fds = 0;
    api.multi_poll(handles_->multi, &wake, wake.fd >= 0 ? 1 : 0, static_cast<int>(wait.count()) + 1, &fds);
  }
}

Response Transfer::run() {
  while (step()) {
  }
  Response response;
  response.status = status_;
  response.headers = headers_;
  response.body = std::move(body_);
  return response;
}

// The flag is set before the wakeup, so a step() woken from its poll finds it on the next round
// and throws Cancelled.
void Transfer::cancel() {
  cancelled_.store(true);
  curl().multi_wakeup(handles_->multi);
}

// Accepts both forms of the header: "120" gives 120 seconds, and a date gives the seconds from now
// until then, or 0 once it has passed. More than nine digits is refused, which keeps stol within
// range.
std::optional<double> parse_retry_after(std::string_view value, double now_epoch_seconds) {
  std::string v = base::text::strip(value);
  if (v.empty()) return std::nullopt;
  if (v.find_first_not_of("0123456789") == std::string::npos) {
    if (v.size() > 9) return std::nullopt;
    return static_cast<double>(std::stol(v));
  }
  std::tm tm{};
  const char* end = ::strptime(v.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &tm);
  if (!end || *end) return std::nullopt;
  // timegm reads the fields as UTC, matching the GMT the format demands; mktime would shift the
  // result by the local zone.
  double when = static_cast<double>(::timegm(&tm));
  return std::max(0.0, when - now_epoch_seconds);
}

}  // namespace kaggle::http
