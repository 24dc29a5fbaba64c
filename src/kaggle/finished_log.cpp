#include "kaggle/finished_log.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <utility>

#include "base/json.h"
#include "base/json_rewrite.h"
#include "base/json_written.h"
#include "base/python_text.h"
#include "base/text.h"
#include "kaggle/errors.h"
#include "kaggle/json_scan.h"

namespace kaggle {

namespace {

// The member of an event that holds its text.
constexpr std::string_view DATA = "data";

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

// log_texts of an array of events without building a document: the text is rewritten in the
// one-line UTF-8 form (which also proves it JSON without repeated keys), whose strings are
// escaped one way only, and the events' "data" members are read off it. Nothing when the text
// needs the document way; an empty list of texts when it is no list of events.
struct EventData {
  bool events = false;
  std::vector<std::string> texts;
};
std::optional<EventData> event_data(const std::string& text) {
  namespace w = base::json::written;
  std::optional<std::string> written = base::json::rewrite(text, {.ensure_ascii = false});
  if (!written || written->front() != '[') return std::nullopt;
  std::vector<std::string> out;
  bool events = true, any_text_key = false, readable = true;
  w::for_each_item(*written, [&](std::string_view, std::string_view event) {
    if (event.front() != '{') events = false;
    if (!events || !readable) return;
    std::string& data_text = out.emplace_back();
    w::for_each_item(event, [&](std::string_view key, std::string_view value) {
      if (key != "\"data\"" || !readable) return;
      any_text_key = true;
      if (value.front() == '"') {
        unescape_written(value, data_text);
        return;
      }
      try {
        base::Json data = base::json::parse(value);
        if (base::python::truthy(data)) data_text += base::python::str(data);
      } catch (const std::exception&) {
        readable = false;  // NaN or Infinity, which the strict reader refuses
      }
    });
  });
  if (!readable) return std::nullopt;
  if (!events || (!out.empty() && !any_text_key)) return EventData{};
  return EventData{true, std::move(out)};
}

// The longest "data" of an event that is not a string (a string's text is never held).
constexpr std::size_t DATA_VALUE_LIMIT = std::size_t{16} << 20;

constexpr std::size_t HOLD_BLOCK = std::size_t{1} << 20;

// The texts of the events of a log that is a list of events; nothing for any other log.
std::optional<std::vector<std::string>> events_of(const std::string& log) {
  std::size_t first = base::text::first_non_space(log);
  if (first == log.size() || log[first] != '[') return std::nullopt;
  if (auto data = event_data(log)) {
    if (!data->events) return std::nullopt;
    return std::move(data->texts);
  }
  base::Json events;
  try {
    events = base::json::parse(log);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (!events.is_array()) return std::nullopt;
  bool any_text_key = false;
  for (const auto& e : events) {
    if (!e.is_object()) return std::nullopt;
    any_text_key = any_text_key || e.contains(DATA);
  }
  if (!events.empty() && !any_text_key) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& e : events) {
    std::string& text = out.emplace_back();
    const base::Json* data = base::json::find(e, DATA);
    if (!data || !base::python::truthy(*data)) continue;
    text = data->is_string() ? data->get<std::string>() : base::python::str(*data);
  }
  return out;
}

}  // namespace

std::vector<std::string> log_texts(std::string log) {
  if (!base::text::valid_utf8(log)) log = base::text::to_valid_utf8(log);
  if (auto events = events_of(log)) return std::move(*events);
  return {std::move(log)};
}

std::string masked_log(std::string log, const std::vector<std::string>& secrets) {
  std::string shown;
  LogMask mask(secrets, [&shown](std::string_view text, bool) { shown += text; });
  MaskedTexts texts(mask);
  if (!base::text::valid_utf8(log)) log = base::text::to_valid_utf8(log);
  if (auto events = events_of(log)) {
    for (const std::string& text : *events) {
      texts.add(text);
      texts.end();
    }
  } else {
    texts.add_lines(log);
    texts.end();
  }
  mask.finish();
  return shown;
}

std::string readable_log(std::string log) {
  std::string out;
  for (const std::string& text : log_texts(std::move(log))) out += text;
  return out;
}

void MaskedTexts::add(std::string_view piece) {
  text_ += piece;
  while (text_.size() >= MAX_LINE_BYTES) {
    // Cut where a character starts.
    std::size_t cut = MAX_LINE_BYTES;
    while (cut > MAX_LINE_BYTES - 4 && (static_cast<unsigned char>(text_[cut]) & 0xC0) == 0x80) --cut;
    hand_on(cut);
  }
}

void MaskedTexts::end() { hand_on(text_.size()); }

void MaskedTexts::hand_on(std::size_t length) {
  mask_.add(std::string_view(text_).substr(0, length));
  text_.erase(0, length);
}

void MaskedTexts::add_lines(std::string_view text) {
  for (std::size_t end = text.find('\n'); end != std::string_view::npos; end = text.find('\n')) {
    add(text.substr(0, end + 1));
    this->end();
    text.remove_prefix(end + 1);
  }
  add(text);
}

FinishedLogText::FinishedLogText(std::function<void(std::string_view text)> on_text, std::size_t hold_limit,
                                 const std::vector<std::string>& secrets)
    : on_text_(std::move(on_text)),
      hold_limit_(hold_limit),
      mask_(secrets, [this](std::string_view text, bool) { put(text); }),
      texts_(mask_),
      events_({.text = [this](std::string_view text) { texts_.add(text); },
               .value =
                   [this](const base::Json& value) {
                     if (base::python::truthy(value)) texts_.add(base::python::str(value));
                   },
               .end = [this] { texts_.end(); }},
              DATA_VALUE_LIMIT) {}

void FinishedLogText::put(std::string_view text) {
  if (text.empty()) return;
  if (form_ == Form::Held) {
    hold(text);
  } else {
    on_text_(text);
  }
}

void FinishedLogText::feed(std::string_view text) {
  switch (form_) {
    case Form::Head: return decide(text);
    case Form::Plain: return texts_.add_lines(text);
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
    if (json_scan::is_blank(c) && head_.size() + i < hold_limit_) continue;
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
  } catch (const ProtocolError&) {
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
  if (!std::all_of(text.begin(), text.end(), json_scan::is_blank)) throw WholeLogNeeded{};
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
      texts_.add_lines(head_);
      [[fallthrough]];
    case Form::Plain:
      texts_.end();
      mask_.finish();
      return;
    case Form::Empty: return;
    case Form::Held:
      try {
        events_.finish();
      } catch (const ProtocolError&) {
        throw WholeLogNeeded{};
      }
      if (!events_.strict() || !events_.any_data()) throw WholeLogNeeded{};
      mask_.finish();
      form_ = Form::Plain;
      hand_on_held();
      return;
    case Form::Streamed:
      events_.finish();
      // Nothing went out: a list without texts is read whole, as one that fits is.
      if (!events_.any_data()) throw WholeLogNeeded{};
      mask_.finish();
      return;
  }
}

}  // namespace kaggle
