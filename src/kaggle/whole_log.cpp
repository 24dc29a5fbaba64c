/*
 * Turns a finished log, arriving in pieces of any size, into a queue of events. WholeLogReader
 * holds back the first bytes until they show an array or plain text, then replays them through the
 * same per-byte method as the rest. Array elements are cut out by tracking brackets and strings,
 * and parsed one at a time by read_log_event, or by cut_log_event when too long. Callers feed,
 * drain with next, and after the last piece call finish and drain again; ready_ grows if it is not
 * drained between pieces.
 */
#include "kaggle/whole_log.h"

#include <utility>

#include "base/json.h"
#include "base/python_text.h"
#include "base/text.h"
#include "kaggle/errors.h"
#include "kaggle/event_texts.h"
#include "kaggle/json_scan.h"
#include "kaggle/wire.h"

namespace kaggle {

using json_scan::is_blank;

namespace {

LogEvent text_event(std::string text) { return {.text = std::move(text)}; }

}  // namespace

std::optional<LogEvent> read_log_event(std::string_view json) {
  // Read as Python's json reads it, every byte as it came: one that is no UTF-8 costs its
  // character alone, as it would in a finished log's list, even inside an escape.
  std::optional<base::Json> value = json_scan::read_value(json);
  if (!value) return std::nullopt;
  if (!value->is_object()) return LogEvent{.malformed = true};
  LogEvent event{.stream_name = wire::text(*value, "streamName"), .time = wire::opt_number(*value, "time")};
  base::text::make_valid_utf8(event.stream_name);
  // The exact name only. Null is no text; any other value is the text Python prints for it.
  auto data = value->find("data");
  if (data != value->end() && !data->is_null()) {
    // A string is moved out of the parsed value, which is local and not read again.
    event.text = data->is_string() ? std::move(data->get_ref<std::string&>()) : base::python::str(*data);
    base::text::make_valid_utf8(*event.text);
  }
  return event;
}

std::optional<LogEvent> cut_log_event(std::string_view json, std::uint64_t dropped) {
  const std::size_t first = json.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos || json[first] != '{') return std::nullopt;
  std::string text;
  // Only the text pieces matter here; again drops what was gathered so that the text starts over.
  EventTexts events({.text = [&text](std::string_view piece) { text += piece; },
                     .value = [](const base::Json&) {},
                     .end = [] {},
                     .again = [&text] { text.clear(); }},
                    MAX_LINE_BYTES);
  try {
    // The opening bracket makes the lone element look like the start of an event array. No closing
    // one follows, since the element itself is cut short.
    events.feed("[");
    events.feed(json);
  } catch (const ProtocolError&) {
    return std::nullopt;
  }
  mark_cut(text, dropped);
  base::text::make_valid_utf8(text);
  return LogEvent{.text = std::move(text)};
}

void WholeLogReader::feed(std::string_view bytes) {
  if (form_ == Form::Undecided) {
    // An array of events opens with "[" and then "{" or "]"; anything else is plain text.
    std::size_t i = 0;
    for (; i < bytes.size() && form_ == Form::Undecided; ++i) {
      char c = bytes[i];
      head_ += c;
      // Leading blanks are held only up to MAX_LINE_BYTES; past that the log is taken as lines, so
      // head_ stays bounded. The form may be settled several feeds later: "[" can end one piece
      // and "{" open the next.
      if (is_blank(c) && head_.size() < MAX_LINE_BYTES) continue;
      if (c == '[' && !head_bracket_) {
        head_bracket_ = true;
        continue;
      }
      // "[INFO] start" is plain text, because "I" follows the bracket.
      form_ = head_bracket_ && (c == '{' || c == ']') ? Form::Array : Form::Lines;
    }
    if (form_ == Form::Undecided) return;
    std::string head;
    head.swap(head_);
    decide(head);
    // The deciding byte is already in head_ and was replayed by decide, so i counts it too;
    // otherwise it would be read twice.
    bytes.remove_prefix(i);
  }
  for (char c : bytes) {
    if (form_ == Form::Array) {
      array_byte(c);
    } else if (form_ == Form::Lines) {
      line_byte(c);
    } else {
      return;
    }
  }
}

void WholeLogReader::decide(std::string_view head) {
  if (form_ == Form::Array) {
    // Everything up to the first "[" is blank; the element starts after it.
    head.remove_prefix(head.find('[') + 1);
  }
  for (char c : head) {
    if (form_ == Form::Array) {
      array_byte(c);
    } else {
      line_byte(c);
    }
  }
}

void WholeLogReader::array_byte(char c) {
  if (in_string_) {
    current_.add(c);
    if (escaped_) {
      escaped_ = false;
    } else if (c == '\\') {
      escaped_ = true;
    } else if (c == '"') {
      in_string_ = false;
    }
    return;
  }
  // At depth 0 a comma or "]" belongs to the outer array, so it ends the element and is not added
  // to it. In [{"a":[1,2]},{}] the comma between 1 and 2 is seen at depth 2 and kept.
  if (depth_ == 0) {
    if (c == ',') return end_element();
    if (c == ']') {
      end_element();
      form_ = Form::Done;
      whole_ = true;
      return;
    }
    if (is_blank(c) && current_.empty()) return;
  }
  if (c == '"') in_string_ = true;
  if (c == '[' || c == '{') ++depth_;
  if ((c == ']' || c == '}') && depth_ > 0) --depth_;
  current_.add(c);
}

void WholeLogReader::end_element() {
  if (current_.empty()) return;
  // The count and the text are both taken before clear, which readies current_ for the next
  // element.
  const std::uint64_t dropped = current_.dropped();
  std::string text = current_.kept();
  current_.clear();
  auto event = dropped == 0 ? read_log_event(text) : cut_log_event(text, dropped);
  if (event) {
    ready_.push_back(std::move(*event));
    return;
  }
  // Neither reader could make an event of the element, so its raw text becomes one, marked when
  // bytes were dropped.
  if (dropped != 0) mark_cut(text, dropped);
  ready_.push_back(text_event(base::text::to_valid_utf8(text)));
}

void WholeLogReader::line_byte(char c) {
  whole_ = true;
  // The flag outlives a feed, so "\r\n" split between two pieces is still one line end. "a\r\n\nb"
  // gives "a\n" and "\n", and leaves "b" for finish.
  if (pending_cr_) {
    pending_cr_ = false;
    if (c == '\n') return;  // the second half of "\r\n"
  }
  if (c == '\r' || c == '\n') {
    ready_.push_back(text_event(base::text::to_valid_utf8(current_.take()) + "\n"));
    pending_cr_ = c == '\r';
    return;
  }
  current_.add(c);
}

void WholeLogReader::finish() {
  // Blank text or a lone "[" never settled the form, so it is read as lines. An empty log replays
  // nothing and whole_ stays false.
  if (form_ == Form::Undecided) {
    form_ = Form::Lines;
    std::string head;
    head.swap(head_);
    decide(head);
  }
  // An array still open here adds no event for its unfinished element, and whole_ stays false.
  if (form_ == Form::Lines && !current_.empty()) {
    ready_.push_back(text_event(base::text::to_valid_utf8(current_.take())));
  }
  form_ = Form::Done;
}

std::optional<LogEvent> WholeLogReader::next() {
  if (ready_.empty()) return std::nullopt;
  LogEvent event = std::move(ready_.front());
  ready_.pop_front();
  return event;
}

}  // namespace kaggle
