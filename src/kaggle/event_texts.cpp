#include "kaggle/event_texts.h"

#include <utility>

#include "kaggle/errors.h"

namespace kaggle {

namespace {

constexpr std::string_view DATA = "data";

// Depths while reading: inside the array 1, inside an event 2, inside a member's value 3 on.
constexpr std::size_t IN_ARRAY = 1, IN_EVENT = 2;

}  // namespace

EventTexts::EventTexts(Sink sink, std::size_t value_limit) : sink_(std::move(sink)), value_limit_(value_limit) {}

void EventTexts::refuse(const std::string& why) const { throw json_scan::Malformed(scanner_.offset(), why); }

void EventTexts::feed(std::string_view text) {
  try {
    scanner_.feed(text);
  } catch (const json_scan::Malformed& e) {
    broken(e);
  }
}

void EventTexts::finish() {
  try {
    scanner_.finish();
    if (!scanner_.started()) refuse("the log is empty");
  } catch (const json_scan::Malformed& e) {
    broken(e);
  }
}

void EventTexts::broken(const json_scan::Malformed& e) {
  throw ProtocolError("The log is not a list of events near byte " + std::to_string(e.offset()) + ": " + e.what());
}

void EventTexts::hand_on_value(bool closing) {
  if (value_.size() > value_limit_) {
    throw ProtocolError("An event's data is longer than " + std::to_string(value_limit_) + " bytes");
  }
  if (!value_.complete()) return;
  in_data_ = false;
  // A value is whole at its closing bracket, or at the byte after a number or word.
  if (sink_.data) sink_.data(data_start_, scanner_.here() + (closing ? 1 : 0));
  sink_.value(value_.take());
}

void EventTexts::open(char bracket) {
  const std::size_t depth = scanner_.depth();
  // Python's json gives up on nesting this deep; what is read from such text may not be.
  if (depth > static_cast<std::size_t>(base::json::MAX_DEPTH)) refuse("nesting deeper than " + std::to_string(base::json::MAX_DEPTH));
  if (depth == IN_ARRAY && bracket != '[') refuse("the log is not an array");
  if (depth == IN_EVENT && bracket != '{') refuse("an element is not an event");
  if (depth == IN_EVENT) event_has_data_ = false;
  if (depth > IN_EVENT && in_data_) {
    if (depth == IN_EVENT + 1) data_start_ = scanner_.here();
    value_.open(bracket);
    hand_on_value();
  }
}

void EventTexts::close(char bracket) {
  if (scanner_.depth() >= IN_EVENT && in_data_) {
    value_.close(bracket);
    hand_on_value(true);
  } else if (scanner_.depth() == IN_ARRAY) {
    sink_.end();
  }
}

bool EventTexts::string_start(bool key) {
  const std::size_t depth = scanner_.depth();
  if (depth < IN_ARRAY) refuse("the log is not an array");
  if (depth == IN_ARRAY) refuse("an element is not an event");
  if (depth == IN_EVENT && key) {
    reading_name_ = true;
    name_.clear();
  }
  if (!in_data_ || reading_name_) {
    if (!sink_.other) return reading_name_;
    reading_other_ = true;
    other_.clear();
    other_start_ = scanner_.here();
    return true;
  }
  if (depth > IN_EVENT) value_.string_start(key);
  if (depth == IN_EVENT) data_start_ = scanner_.here();
  return true;
}

void EventTexts::other_text(std::string_view piece) {
  if (other_.size() + piece.size() > value_limit_) {
    throw ProtocolError("A string of an event is longer than " + std::to_string(value_limit_) + " bytes");
  }
  other_ += piece;
}

void EventTexts::text(std::string_view piece) {
  if (reading_other_) other_text(piece);
  if (reading_name_) {
    // Only whether the name is "data" matters: a longer one never is.
    name_.append(piece.substr(0, DATA.size() + 1 - std::min(name_.size(), DATA.size() + 1)));
  } else if (reading_other_) {
    return;
  } else if (scanner_.depth() == IN_EVENT) {
    sink_.text(piece);
  } else {
    value_.text(piece);
    hand_on_value();
  }
}

void EventTexts::string_end() {
  if (reading_other_) {
    reading_other_ = false;
    sink_.other(other_, other_start_, scanner_.here() + 1);
  }
  if (reading_name_) {
    reading_name_ = false;
    in_data_ = name_ == DATA;
    if (in_data_) {
      // Python's json keeps a name's last value.
      if (event_has_data_ && sink_.again) sink_.again();
      event_has_data_ = any_data_ = true;
    }
  } else if (scanner_.depth() == IN_EVENT) {
    if (in_data_ && sink_.data) sink_.data(data_start_, scanner_.here() + 1);
    in_data_ = false;
  } else if (in_data_) {
    value_.string_end();
    hand_on_value();
  }
}

void EventTexts::scalar(std::string_view token) {
  const std::size_t depth = scanner_.depth();
  if (depth < IN_ARRAY) refuse("the log is not an array");
  if (depth == IN_ARRAY) refuse("an element is not an event");
  if (!in_data_) return;
  if (depth == IN_EVENT) data_start_ = scanner_.here() - token.size();
  value_.scalar(token);
  hand_on_value();
}

}  // namespace kaggle
