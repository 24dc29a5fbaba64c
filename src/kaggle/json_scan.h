// JSON text read as it arrives, cut anywhere: the grammar is checked byte by byte and what is
// met goes to a handler, strings decoded piece by piece, so no value is ever held whole. The
// answers that carry a finished run's log are read this way, however long the log, and those of
// which a few members are read, however long the rest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace kaggle::json_scan {

inline bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

/// Text that cannot be JSON: where (bytes read before the fault) and what was wrong.
class Malformed : public std::runtime_error {
 public:
  Malformed(std::uint64_t offset, const std::string& why) : std::runtime_error(why), offset_(offset) {}
  std::uint64_t offset() const { return offset_; }

 private:
  std::uint64_t offset_;
};

/// What a Scanner reports, in the order of the text.
class Handler {
 public:
  /// An object or array opens ('{' or '[') or closes ('}' or ']').
  virtual void open(char bracket) = 0;
  virtual void close(char bracket) = 0;
  /// A string begins, a member name when `key`; its decoded text goes to text() only when this
  /// returns true (skipping a string costs less).
  virtual bool string_start(bool key) = 0;
  virtual void text(std::string_view piece) = 0;
  virtual void string_end() = 0;
  /// A number, true, false, null, or one of the words Python's json writes for numbers JSON
  /// has none for (NaN, Infinity, -Infinity), whole.
  virtual void scalar(std::string_view token) = 0;

 protected:
  ~Handler() = default;
};

/// The longest number the scanner reads.
inline constexpr std::size_t MAX_SCALAR = 4096;

/// Reads what Python's json reads, and a little more, each oddity costing what it must: half of
/// a surrogate pair, an escape that is none ("\x", "\u" without four hex digits) read as
/// U+FFFD each, an unescaped control character as itself. Of a broken escape, the letter after
/// the backslash and the stray bytes among the four after "\u" (no ASCII, no start of a
/// character) go with it; any other byte is read afresh, so that a quote still ends the string.
class Scanner {
 public:
  explicit Scanner(Handler& handler) : handler_(handler) {}

  /// Throws Malformed as soon as the bytes cannot begin one JSON value, or what the handler
  /// throws.
  void feed(std::string_view bytes);
  /// The end of the text: throws Malformed when a value began and is not complete.
  void finish();

  /// Whether a value began (blank text holds none).
  bool started() const { return started_; }
  /// Objects and arrays open at this point of the text.
  std::size_t depth() const { return stack_.size(); }
  /// Bytes read so far.
  std::uint64_t offset() const { return offset_; }
  /// Inside a handler's call, where the byte it was called at stands in the text: the bracket
  /// that opens or closes, the quote that opens or closes a string, the byte after a number or
  /// word (the text's end, at finish()).
  std::uint64_t here() const { return at_ && chunk_ ? offset_ + static_cast<std::uint64_t>(at_ - chunk_) : offset_; }
 private:
  enum class Expect : std::uint8_t { Value, ValueOrClose, Key, KeyOrClose, Colon, CommaOrClose, End };
  enum class Mode : std::uint8_t { Structure, String, Escape, Hex, Scalar };

  const char* structure(const char* p);
  const char* blank(const char* p, const char* why) const;
  const char* string_bytes(const char* p, const char* end);
  char* room(std::size_t n);
  void put(std::string_view bytes);
  bool escape(const char* p);
  bool hex(const char* p);
  void unreadable();
  void code_unit(unsigned unit);
  void put_code_point(unsigned cp);
  void end_string();
  void end_scalar(const char* at);
  void after_value();
  void flush_text();
  [[noreturn]] void fail(const char* at, const std::string& why) const;

  Handler& handler_;
  std::string stack_;  // the open brackets
  Expect expect_ = Expect::Value;
  Mode mode_ = Mode::Structure;
  bool started_ = false;
  bool key_ = false;      // the string being read is a member name
  bool deliver_ = false;  // its text goes to the handler
  std::string buf_;       // decoded text not yet handed on: its first fill_ bytes
  std::size_t fill_ = 0;
  unsigned hex_digits_ = 0;
  unsigned code_ = 0;
  bool stray_ = false;  // a byte of a "\u" escape was no hex digit
  unsigned high_ = 0;  // a high surrogate waiting for its low half
  std::string scalar_;
  std::uint64_t offset_ = 0;
  const char* chunk_ = nullptr;  // the piece being fed, for the offsets of faults
  const char* at_ = nullptr;     // here(), in it
};

/// A document built from what a Scanner reports about one value (and everything inside it).
class Builder {
 public:
  void open(char bracket);
  void close(char bracket);
  void string_start(bool key);
  void text(std::string_view piece);
  void string_end();
  void scalar(std::string_view token);

  /// The value is whole.
  bool complete() const { return complete_; }
  /// Bytes of text taken in so far, for callers that bound it.
  std::size_t size() const { return size_; }
  /// The value built; starts afresh.
  base::Json take();

 private:
  base::Json* add(base::Json value);

  std::size_t size_ = 0;
  base::Json root_;
  std::vector<base::Json*> stack_;
  std::string key_;
  std::string string_;
  bool in_key_ = false;
  bool complete_ = false;
};

/// Whether every text of `value`, member names included, is UTF-8: a Scanner lets other bytes
/// through, for what reads them to decide.
bool all_utf8(const base::Json& value);

/// The one value of `text`, read as a Scanner reads it, a name repeated keeping its last value;
/// nothing when the text holds no one JSON value or nests deeper than base::json::MAX_DEPTH.
std::optional<base::Json> read_value(std::string_view text);

}  // namespace kaggle::json_scan
