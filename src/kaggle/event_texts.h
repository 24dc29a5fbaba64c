// A finished log held as a JSON array of events ({"data": text, ...}), read as it arrives and as
// Python's json reads it (json_scan::Scanner): each event's "data" comes out in order, a
// string's text piece by piece and any other value as a document, and each event's end.
// Nothing else of the log is kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "kaggle/json_scan.h"

namespace kaggle {

class EventTexts final : private json_scan::Handler {
 public:
  struct Sink {
    std::function<void(std::string_view text)> text;
    std::function<void(const base::Json& value)> value;
    std::function<void()> end;  ///< an event ends
    /// The event names "data" once more: the last one is its text, so what came of the
    /// ones before is void (optional).
    std::function<void()> again;
    /// Where an event's "data" value stood in the text fed, once read (optional).
    std::function<void(std::uint64_t start, std::uint64_t end)> data;
    /// Every other string of an event, a member's name or any value but the "data" read, whole,
    /// and where it stood (optional: skipped unread without it).
    std::function<void(std::string_view text, std::uint64_t start, std::uint64_t end)> other;
  };

  /// A "data" value that is not a string, and any other string, may take `value_limit` bytes of
  /// the log.
  EventTexts(Sink sink, std::size_t value_limit);

  /// Throws ProtocolError as soon as the text cannot be such an array: not JSON, not an array,
  /// an element that is not an object, nesting deeper than base::json::MAX_DEPTH, or a value
  /// over the limit.
  void feed(std::string_view text);
  /// The end of the log; throws ProtocolError when the array is not complete.
  void finish();

  /// Some event had a "data" member, whatever its value.
  bool any_data() const { return any_data_; }
  /// Inside a sink's call, where the byte it was called at stands (json_scan::Scanner::here).
  std::uint64_t here() const { return scanner_.here(); }

 private:
  void open(char bracket) override;
  void close(char bracket) override;
  bool string_start(bool key) override;
  void text(std::string_view piece) override;
  void string_end() override;
  void scalar(std::string_view token) override;
  [[noreturn]] void refuse(const std::string& why) const;
  [[noreturn]] void broken(const json_scan::Malformed& e);
  void hand_on_value(bool closing = false);
  void other_text(std::string_view piece);

  json_scan::Scanner scanner_{*this};
  Sink sink_;
  std::size_t value_limit_;
  std::string name_;        // the first bytes of the event's member name being read
  bool reading_name_ = false;
  bool in_data_ = false;    // the value being read is the event's "data"
  bool event_has_data_ = false;
  bool any_data_ = false;
  std::uint64_t data_start_ = 0;
  bool reading_other_ = false;  // a string for Sink::other
  std::string other_;
  std::uint64_t other_start_ = 0;
  json_scan::Builder value_;
};

}  // namespace kaggle
