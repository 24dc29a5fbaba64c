// The answer that carries a finished run's log, read as it arrives: the log string's decoded
// text goes out piece by piece, the answer's other members are kept under their own bound.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "base/json.h"

namespace kaggle {

class LogAnswerScanner {
 public:
  using Sink = std::function<void(std::string_view text)>;

  /// `member` names the top-level string handed to `sink` decoded; the other members together
  /// may take at most `other_limit` bytes of the answer.
  LogAnswerScanner(std::string member, Sink sink, std::size_t other_limit);

  /// Throws ProtocolError as soon as the bytes cannot be a JSON object.
  void feed(std::string_view bytes);
  /// The other members, once the whole answer has come; an empty answer gives {}.
  base::Json finish();

 private:
  enum class State { Start, Key, InKey, Colon, Value, InLog, Other, Next, End };

  void value_start(char c);
  std::size_t log_bytes(std::string_view bytes, std::size_t i);
  void escape_byte(char c);
  void other_byte(char c);
  void end_other();
  void emit_code_point(unsigned cp);
  void add_other(char c);
  [[noreturn]] void fail(const std::string& why) const;

  std::string member_;
  Sink sink_;
  std::size_t other_limit_;
  std::size_t other_used_ = 0;
  State state_ = State::Start;
  bool any_byte_ = false;
  base::Json others_ = base::Json::object();
  std::string key_;    // the raw key being read, quotes included
  std::string value_;  // the raw value of another member
  bool escaped_ = false;
  bool in_string_ = false;
  int depth_ = 0;
  // A log escape in progress: 0 none, 1 after "\\", 2..5 hex digits of "\u".
  int escape_ = 0;
  unsigned code_ = 0;
  unsigned high_ = 0;  // a high surrogate waiting for its low half
  std::size_t offset_ = 0;
};

}  // namespace kaggle
