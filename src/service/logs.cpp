#include "service/logs.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/json_rewrite.h"
#include "base/json_written.h"
#include "base/python_text.h"
#include "base/text.h"
#include "kaggle/client.h"
#include "kaggle/json_scan.h"
#include "service/client_cache.h"

namespace service {

namespace {

std::string message_of(const std::exception_ptr& cause) {
  try {
    std::rethrow_exception(cause);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "";
  }
}

std::optional<int> status_of(const std::exception_ptr& cause) {
  try {
    std::rethrow_exception(cause);
  } catch (const kaggle::HasHttpStatus& e) {
    return e.http_status();
  } catch (...) {
    return std::nullopt;
  }
}

/// Keeps `stop` pointed at the open stream for as long as the attempt reads it.
class Attached {
 public:
  Attached(StreamStop* stop, kaggle::LogStream* stream) : stop_(stop) {
    if (stop_) stop_->attach(stream);
  }
  ~Attached() {
    if (stop_) stop_->attach(nullptr);
  }
  Attached(const Attached&) = delete;
  Attached& operator=(const Attached&) = delete;

 private:
  StreamStop* stop_;
};

// One string of the one-line written form, unescaped onto `out`.
void unescape_written(std::string_view text, std::string& out) {
  std::size_t i = 1;
  while (true) {
    std::size_t stop = text.find_first_of("\"\\", i);
    out.append(text, i, stop - i);
    if (text[stop] == '"') return;
    char c = text[stop + 1];
    i = stop + 2;
    switch (c) {
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'u':  // only controls are escaped in the UTF-8 form
        out += static_cast<char>(std::stoi(std::string(text.substr(i, 4)), nullptr, 16));
        i += 4;
        break;
      default: out += c;  // '"' and '\\'
    }
  }
}

// readable_log of an array of events without building a document: the text is rewritten in
// the one-line UTF-8 form (which also proves it JSON without repeated keys), whose strings are
// escaped one way only, and the events' "data" members are read off it. Nothing when the text
// needs the document way.
std::optional<std::string> joined_data(const std::string& text) {
  namespace w = base::json::written;
  std::optional<std::string> written = base::json::rewrite(text, {.ensure_ascii = false});
  if (!written || written->front() != '[') return std::nullopt;
  std::string out;
  bool events = true, any_event = false, any_text_key = false, readable = true;
  w::for_each_item(*written, [&](std::string_view, std::string_view event) {
    any_event = true;
    if (event.front() != '{') events = false;
    if (!events || !readable) return;
    w::for_each_item(event, [&](std::string_view key, std::string_view value) {
      if (key != "\"data\"" || !readable) return;
      any_text_key = true;
      if (value.front() == '"') {
        unescape_written(value, out);
        return;
      }
      try {
        base::Json data = base::json::parse(value);
        if (base::python::truthy(data)) out += base::python::str(data);
      } catch (const std::exception&) {
        readable = false;  // NaN or Infinity, which the strict reader refuses
      }
    });
  });
  if (!readable) return std::nullopt;
  if (!any_event) return std::string();
  if (!events || !any_text_key) return text;
  return out;
}

// The longest "data" of an event that is not a string (a string's text is never held).
constexpr std::size_t DATA_VALUE_LIMIT = std::size_t{16} << 20;

constexpr std::size_t HOLD_BLOCK = std::size_t{1} << 20;

}  // namespace

LogStreamInterrupted::LogStreamInterrupted(std::size_t count, std::exception_ptr cause)
    : base::Error(message_of(cause)), count_(count), cause_(std::move(cause)), status_(status_of(cause_)) {}

void StreamStop::request() {
  requested_.store(true);
  std::lock_guard lock(mutex_);
  if (stream_) stream_->cancel();
}

void StreamStop::attach(kaggle::LogStream* stream) {
  std::lock_guard lock(mutex_);
  stream_ = stream;
  if (stream_ && requested_.load()) stream_->cancel();
}

namespace detail {

std::size_t consume(kaggle::Client& client, std::string_view kernel_ref, const OnLine& on_line,
                     std::size_t& counter, const StreamOptions& options) {
  const std::size_t skip = counter;
  std::size_t index = 0;
  if (options.stop && options.stop->requested()) return counter;

  std::unique_ptr<kaggle::LogStream> stream;
  try {
    stream = client.kernels_logs_stream(kernel_ref);
  } catch (const std::exception&) {
    throw LogStreamInterrupted(counter, std::current_exception());
  }
  Attached attached(options.stop, stream.get());

  bool stopped = false;
  while (true) {
    std::optional<base::Json> event;
    try {
      event = stream->next();
    } catch (const std::exception&) {
      throw LogStreamInterrupted(counter, std::current_exception());
    }
    if (!event) {
      stopped = options.stop && options.stop->requested();
      break;
    }
    const std::size_t position = index++;
    if (options.should_stop && options.should_stop()) {
      stopped = true;
      break;
    }
    if (position < skip) continue;  // a replay of an event the caller has seen
    if (!event->is_object()) {
      throw LogStreamInterrupted(counter, std::make_exception_ptr(base::TypeError("a log event is not a map")));
    }
    const base::Json* data = base::json::find(*event, LOG_TEXT_KEY);
    if (data && !data->is_null()) on_line(data->is_string() ? data->get<std::string>() : base::python::str(*data));
    counter = index;
  }
  // A stream shorter than what the caller saw (a queued run's short log) restarts the count.
  if (!stopped && index < skip) counter = index;
  return counter;
}

}  // namespace detail

std::size_t stream_logs(std::string_view kernel_ref, const OnLine& on_line, const StreamOptions& options) {
  std::size_t counter = options.seen_count;
  return with_client(
      [&](kaggle::Client& client) { return detail::consume(client, kernel_ref, on_line, counter, options); });
}

std::string fetch_logs(std::string_view kernel_ref) {
  auto log = with_client([&](kaggle::Client& client) { return client.kernels_logs(kernel_ref); });
  return detail::readable_log(base::Json(std::move(log)));
}

void fetch_logs_each(std::string_view kernel_ref, const std::function<void(std::string_view text)>& on_text) {
  bool handed = false;
  auto hand_on = [&](std::string_view text) {
    handed = true;
    on_text(text);
  };
  try {
    with_client([&](kaggle::Client& client) {
      std::optional<detail::FinishedLogText> log;
      log.emplace(hand_on);
      auto restart = [&] {
        if (handed) return false;
        log.emplace(hand_on);
        return true;
      };
      try {
        client.kernels_logs_each(kernel_ref, {.take = [&](std::string_view text) { log->feed(text); },
                                              .restart = restart,
                                              .announced = [&](std::uint64_t bytes) { log->announced(bytes); }});
        log->finish();
      } catch (const std::exception& e) {
        // A fresh sign-in would ask again and hand the same text on twice.
        if (handed && detail::is_auth_error(e)) throw kaggle::ProtocolError(e.what());
        throw;
      }
      return 0;
    });
  } catch (const detail::WholeLogNeeded&) {
    on_text(fetch_logs(kernel_ref));
  }
}

namespace detail {

std::string readable_log(const base::Json& blob) {
  if (blob.is_null()) return "";
  if (!blob.is_string()) return base::python::str(blob);
  const std::string& text = blob.get_ref<const std::string&>();
  std::size_t first = base::text::first_non_space(text);
  if (first == text.size() || text[first] != '[') return text;
  if (auto joined = joined_data(text)) return std::move(*joined);
  base::Json events;
  try {
    events = base::json::parse(text);
  } catch (const std::exception&) {
    return text;
  }
  if (!events.is_array()) return text;
  if (events.empty()) return "";
  bool any_text_key = false;
  for (const auto& e : events) {
    if (!e.is_object()) return text;
    any_text_key = any_text_key || e.contains(LOG_TEXT_KEY);
  }
  if (!any_text_key) return text;
  std::string out;
  for (const auto& e : events) {
    const base::Json* data = base::json::find(e, LOG_TEXT_KEY);
    if (!data || !base::python::truthy(*data)) continue;
    out += data->is_string() ? data->get<std::string>() : base::python::str(*data);
  }
  return out;
}

FinishedLogText::FinishedLogText(std::function<void(std::string_view text)> on_text, std::size_t hold_limit)
    : on_text_(std::move(on_text)),
      hold_limit_(hold_limit),
      events_({.text = [this](std::string_view text) { put(text); },
               .value =
                   [this](const base::Json& value) {
                     if (base::python::truthy(value)) put(base::python::str(value));
                   }},
              DATA_VALUE_LIMIT) {}

void FinishedLogText::put(std::string_view text) {
  if (form_ == Form::Held) {
    hold(text);
  } else {
    on_text_(text);
  }
}

void FinishedLogText::feed(std::string_view text) {
  switch (form_) {
    case Form::Head: return decide(text);
    case Form::Plain: return on_text_(text);
    case Form::Held:
    case Form::Streamed: return read_events(text);
    case Form::Empty: return after_empty_list(text);
  }
}

// Blanks, "[", blanks and "{" begin what may be a list of events, and "]" in place of the "{"
// one with no events; anything else is plain text, which readable_log gives back unchanged.
void FinishedLogText::decide(std::string_view rest) {
  std::size_t i = 0;
  for (; i < rest.size(); ++i) {
    const char c = rest[i];
    if (kaggle::json_scan::is_blank(c) && head_.size() + i < hold_limit_) continue;
    if (c == '[' && !bracket_) {
      bracket_ = true;
      continue;
    }
    if (bracket_ && c == '{') {
      form_ = at_once_ ? Form::Streamed : Form::Held;
    } else {
      form_ = bracket_ && c == ']' ? Form::Empty : Form::Plain;
    }
    break;
  }
  if (form_ == Form::Head) {
    head_ += rest;
    return;
  }
  if (form_ == Form::Empty) {
    head_ = std::string();
    return after_empty_list(rest.substr(i + 1));
  }
  head_ += rest.substr(0, i);
  std::string head = std::move(head_);
  head_ = std::string();
  feed(head);
  feed(rest.substr(i));
}

void FinishedLogText::read_events(std::string_view text) {
  if (form_ == Form::Streamed) return events_.feed(text);
  try {
    events_.feed(text);
  } catch (const kaggle::ProtocolError&) {
    throw WholeLogNeeded{};
  }
  if (!events_.strict()) throw WholeLogNeeded{};
  held_ += text.size();
  if (held_ <= hold_limit_) return;
  // Longer than a whole answer was ever read: what is held goes out, the rest as it comes.
  form_ = Form::Streamed;
  hand_on_held();
}

// A list of no events is a log with nothing in it, whatever blanks follow; anything else after
// it makes the text one readable_log reads otherwise.
void FinishedLogText::after_empty_list(std::string_view text) {
  if (!std::all_of(text.begin(), text.end(), kaggle::json_scan::is_blank)) throw WholeLogNeeded{};
}

void FinishedLogText::announced(std::uint64_t answer_bytes) {
  if (answer_bytes > hold_limit_) at_once_ = true;
}

// In blocks that never move once written: a long text is copied once.
void FinishedLogText::hold(std::string_view text) {
  while (!text.empty()) {
    if (held_text_.empty() || held_text_.back().size() == HOLD_BLOCK) {
      held_text_.emplace_back();
      held_text_.back().reserve(HOLD_BLOCK);
    }
    std::string& block = held_text_.back();
    std::size_t n = std::min(text.size(), HOLD_BLOCK - block.size());
    block.append(text.substr(0, n));
    text.remove_prefix(n);
  }
}

void FinishedLogText::hand_on_held() {
  std::deque<std::string> blocks = std::move(held_text_);
  held_text_.clear();
  while (!blocks.empty()) {
    on_text_(blocks.front());
    blocks.pop_front();
  }
}

void FinishedLogText::finish() {
  switch (form_) {
    case Form::Head:
      form_ = Form::Plain;
      if (!head_.empty()) on_text_(head_);
      return;
    case Form::Plain:
    case Form::Empty: return;
    case Form::Held:
      try {
        events_.finish();
      } catch (const kaggle::ProtocolError&) {
        throw WholeLogNeeded{};
      }
      if (!events_.strict() || !events_.any_data()) throw WholeLogNeeded{};
      form_ = Form::Plain;
      hand_on_held();
      return;
    case Form::Streamed:
      events_.finish();
      // Nothing went out: a list without texts is read whole, as one that fits is.
      if (!events_.any_data()) throw WholeLogNeeded{};
      return;
  }
}

}  // namespace detail

}  // namespace service
