// A finished log held as a JSON array of events ({"data": text, ...}), read as it arrives:
// each event's "data" comes out in order, a string's text piece by piece and any other value
// as a document, and each event's end. Nothing else of the log is kept.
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
    /// Where an event's "data" value stood in the text fed, once read (optional).
    std::function<void(std::uint64_t start, std::uint64_t end)> data;
  };

  /// A "data" value that is not a string may take `value_limit` bytes of the log.
  EventTexts(Sink sink, std::size_t value_limit);

  /// Throws ProtocolError as soon as the text cannot be such an array: not JSON, not an array,
  /// an element that is not an object, or a "data" value over the limit.
  void feed(std::string_view text);
  /// The end of the log; throws ProtocolError when the array is not complete.
  void finish();

  /// Some event had a "data" member, whatever its value.
  bool any_data() const { return any_data_; }
  /// Nothing was read that a strict JSON reader refuses or reads otherwise (see
  /// json_scan::Scanner::strict), and no event named "data" twice.
  bool strict() const { return scanner_.strict() && !repeated_data_; }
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

  json_scan::Scanner scanner_{*this};
  Sink sink_;
  std::size_t value_limit_;
  std::string name_;        // the first bytes of the event's member name being read
  bool reading_name_ = false;
  bool in_data_ = false;    // the value being read is the event's "data"
  bool event_has_data_ = false;
  bool any_data_ = false;
  bool repeated_data_ = false;
  std::uint64_t data_start_ = 0;
  json_scan::Builder value_;
};

}  // namespace kaggle
