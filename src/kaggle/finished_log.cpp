#include "kaggle/finished_log.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "base/json.h"
#include "base/python_text.h"
#include "base/text.h"
#include "kaggle/errors.h"
#include "kaggle/json_scan.h"

namespace kaggle {

namespace {

// The longest "data" of an event that is not a string (a string's text is never held).
constexpr std::size_t DATA_VALUE_LIMIT = std::size_t{16} << 20;

constexpr std::size_t HOLD_BLOCK = std::size_t{1} << 20;

// The texts of the events of a log that is a list of events, read as FinishedLogText reads
// them; nothing for any other log. Bytes that are no UTF-8 are left for the caller.
std::optional<std::vector<std::string>> events_of(std::string_view log) {
  const std::size_t first = log.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos || log[first] != '[') return std::nullopt;
  std::vector<std::string> out(1);
  EventTexts events({.text = [&out](std::string_view text) { out.back() += text; },
                     .value =
                         [&out](const base::Json& value) {
                           if (base::python::truthy(value)) out.back() += base::python::str(value);
                         },
                     .end = [&out] { out.emplace_back(); },
                     .again = [&out] { out.back().clear(); }},
                    DATA_VALUE_LIMIT);
  try {
    events.feed(log);
    events.finish();
  } catch (const ProtocolError&) {
    return std::nullopt;
  }
  out.pop_back();
  if (!out.empty() && !events.any_data()) return std::nullopt;
  return out;
}

}  // namespace

std::vector<std::string> log_texts(std::string log) {
  if (auto events = events_of(log)) {
    for (std::string& text : *events) base::text::make_valid_utf8(text);
    return std::move(*events);
  }
  base::text::make_valid_utf8(log);
  return {std::move(log)};
}

std::string masked_log(std::string log, const std::vector<std::string>& secrets) {
  std::string shown;
  LogMask mask(secrets, [&shown](std::string_view text, bool) { shown += text; });
  MaskedTexts texts(mask);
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

void MaskedTexts::forget() { text_.clear(); }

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
               .end = [this] { texts_.end(); },
               .again = [this] { texts_.forget(); }},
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
      if (!events_.any_data()) throw WholeLogNeeded{};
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
