// A kernel's log events as Kaggle writes them: one event's JSON, and a finished run's whole log
// read as it arrives (memory holds one event at a time, never the log).
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "kaggle/log_text.h"
#include "kaggle/types.h"

namespace kaggle {

/// The event a JSON text holds, read by its fields: "data" is its text, and JSON that is no
/// object a malformed event; a byte that is no UTF-8 reads as U+FFFD. Nothing when the text is
/// not JSON (the caller decides what such text is).
std::optional<LogEvent> read_log_event(std::string_view json);

/// The event whose JSON `json` begins, cut there (`dropped` bytes of it did not come): its text
/// as far as it came, cut on a character boundary and marked, never the JSON itself. Nothing
/// when `json` cannot begin an event.
std::optional<LogEvent> cut_log_event(std::string_view json, std::uint64_t dropped);

/// Kaggle stores a finished log as a JSON array of events; anything else is taken as plain text,
/// one event per line, the line its text (its line end kept as "\n"). An array element that is
/// not JSON is an event whose text is the element; one longer than MAX_LINE_BYTES keeps its
/// start and a cut mark (cut_log_event). Text after the array's end is ignored.
class WholeLogReader {
 public:
  void feed(std::string_view bytes);
  /// The end of the log: the last line, even without its line end.
  void finish();
  /// The next complete event, or nothing.
  std::optional<LogEvent> next();
  /// Whether what came is a whole log: a list read to its closing bracket, or any text (plain
  /// text has no end mark of its own). An empty answer is none.
  bool whole() const { return whole_; }

 private:
  enum class Form { Undecided, Array, Lines, Done };

  void decide(std::string_view rest);
  void array_byte(char c);
  void line_byte(char c);
  void end_element();

  Form form_ = Form::Undecided;
  std::string head_;       // the bytes before the form is known
  bool head_bracket_ = false;
  CappedText current_;     // the element or line being read
  int depth_ = 0;          // brackets open inside the current element
  bool in_string_ = false;
  bool escaped_ = false;
  bool pending_cr_ = false;
  bool whole_ = false;
  std::deque<LogEvent> ready_;
};

}  // namespace kaggle
