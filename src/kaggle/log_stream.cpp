#include "kaggle/log_stream.h"

#include <functional>
#include <string_view>

#include "base/text.h"
#include "kaggle/errors.h"
#include "kaggle/log_text.h"
#include "kaggle/credentials.h"
#include "kaggle/secret_text.h"

namespace kaggle {

namespace {

// Within one process only: whether the event had a text, and which. A text this long may have
// been cut where it was read (MAX_LINE_BYTES), at another place in the live stream ("data: "
// counts there) than in a finished log's list: it is known only as a long text. One that is not
// UTF-8 is taken as a finished log's list shows it, mended.
constexpr std::size_t LONG_TEXT = MAX_LINE_BYTES / 2;

std::size_t print_of(const LogEvent& event) {
  if (event.malformed) return 1;
  if (!event.text) return 0;
  if (event.text->size() >= LONG_TEXT) return 3;
  auto print = [](std::string_view text) { return std::hash<std::string_view>{}(text) << 2 | 2; };
  return base::text::valid_utf8(*event.text) ? print(*event.text) : print(base::text::to_valid_utf8(*event.text));
}

}  // namespace

LogStream::LogStream(Transport transport, http::Request request)
    : transport_(std::move(transport)),
      auth_(request.auth),
      transfer_(std::move(request), [this](std::string_view bytes) { incoming_.append(bytes); }),
      // What the run printed is shown and kept: never a credential present, nor a token.
      mask_(secrets_with_present(auth_ ? &*auth_ : nullptr), [this](std::string_view text, bool changed) {
        LogEvent& event = held_.front();
        // An event hidden whole has nothing to show, not even an empty row.
        if (event.text && changed && text.empty()) {
          event.text.reset();
        } else if (event.text && changed) {
          *event.text = text;
        }
        out_.push_back(std::move(event));
        held_.pop_front();
      }) {}

void LogStream::cancel() { transfer_.cancel(); }

bool LogStream::pump() {
  try {
    return transfer_.step();
  } catch (const http::Cancelled&) {
    mode_ = Mode::Ended;
    return false;
  }
}

void LogStream::open() {
  while (!transfer_.header_complete()) {
    if (!pump()) break;
  }
  if (mode_ == Mode::Ended) return;
  if (transfer_.header_complete()) answered_.store(true);
  int status = transfer_.status();
  if (status < 200 || status >= 300) {
    auto response = transfer_.run();
    throw transport_.error_of(response, auth_);
  }
  auto type = base::text::lower_ascii(transfer_.headers().get("content-type").value_or(""));
  mode_ = base::text::starts_with(type, "text/event-stream") ? Mode::Events : Mode::Whole;
  // A page a proxy or an error handler answered is no log, whatever its status.
  if (mode_ == Mode::Whole && base::text::starts_with(type, "text/html")) {
    throw ProtocolError("the log stream answered with a web page, not the log");
  }
  expect_list_ = mode_ == Mode::Whole && base::text::starts_with(type, "application/json");
}

void LogStream::queue_payloads() {
  parser_.feed(incoming_);
  incoming_.clear();
  while (auto payload = parser_.next()) {
    if (payload->dropped == 0 && payload->text == END_OF_LOG) {
      mode_ = Mode::Ended;
      whole_log_ = true;
      at_end_ = true;
      return;
    }
    // One cut at the bound shows its text as far as it came, never its JSON.
    auto event = payload->dropped == 0 ? read_log_event(payload->text) : cut_log_event(payload->text, payload->dropped);
    if (!event && payload->dropped != 0) mark_cut(payload->text, payload->dropped);
    ready_.push_back(event ? std::move(*event) : LogEvent{.text = std::move(payload->text)});
  }
}

void LogStream::queue_whole() {
  if (expect_list_) {
    const auto first = incoming_.find_first_not_of(" \t\r\n");
    if (first != std::string::npos) {
      if (incoming_[first] != '[') throw ProtocolError("the log stream answered with JSON that is no log");
      expect_list_ = false;
    }
  }
  whole_.feed(incoming_);
  incoming_.clear();
  while (auto event = whole_.next()) ready_.push_back(std::move(*event));
}

// An event read: handed out at once unless its text, or the texts held before it, end in what
// may begin a credential, which the events after it decide.
void LogStream::hold(LogEvent event) {
  // Taken before anything in the text is hidden, so that hiding never makes one run look like two.
  event.print = print_of(event);
  if (event.text) base::text::make_valid_utf8(*event.text);
  held_.push_back(std::move(event));
  const LogEvent& last = held_.back();
  mask_.add(last.text ? std::string_view(*last.text) : std::string_view());
}

std::optional<LogEvent> LogStream::next() {
  if (mode_ == Mode::Opening) open();
  while (true) {
    // Events that arrived whole are handed out before a failure that followed them.
    if (mode_ == Mode::Events) queue_payloads();
    if (mode_ == Mode::Whole) queue_whole();
    while (!ready_.empty()) {
      hold(std::move(ready_.front()));
      ready_.pop_front();
    }
    if (!out_.empty()) {
      LogEvent event = std::move(out_.front());
      out_.pop_front();
      return event;
    }
    if ((failure_ || mode_ == Mode::Ended) && !held_.empty()) {
      if (!failure_ && whole_log_) {
        mask_.finish();
        continue;
      }
      // A stream cut short hands out no event held: the attempt after it replays them. Their
      // prints are kept, their texts, unsettled, are not.
      mask_.clear();
      for (const LogEvent& event : held_) held_back_.push_back({.malformed = event.malformed, .print = event.print});
      held_.clear();
    }
    if (failure_) std::rethrow_exception(failure_);
    if (mode_ == Mode::Ended) return std::nullopt;
    bool more = true;
    try {
      more = pump();
    } catch (const NetworkError&) {
      failure_ = std::current_exception();
      continue;
    }
    if (more) continue;
    if (mode_ == Mode::Events) {
      queue_payloads();
      if (mode_ == Mode::Events) {
        // A last line without its line end was cut as the connection closed: the attempt after
        // it replays that event whole. Only the log's end is whole without one. A close between
        // lines ends the log of a run that has ended.
        const bool cut = parser_.in_line();
        parser_.finish();
        const std::optional<SsePayload> last = parser_.next();
        at_end_ = cut && last && last->dropped == 0 && last->text == END_OF_LOG;
        whole_log_ = at_end_ || (!cut && run_ended_);
        mode_ = Mode::Ended;
      }
    } else if (mode_ == Mode::Whole) {
      queue_whole();
      whole_.finish();
      queue_whole();
      // An answer with no log in it (204, an empty body) or a list never closed ended early,
      // whatever its status said.
      at_end_ = whole_.whole();
      whole_log_ = at_end_ || run_ended_;
      mode_ = Mode::Ended;
    }
  }
}

}  // namespace kaggle
