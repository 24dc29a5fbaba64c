// The server-sent-events form of Kaggle's live log.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "kaggle/log_text.h"

namespace kaggle {

/// The payload of a "data:" line: a line longer than MAX_LINE_BYTES keeps its start, and counts
/// the bytes it dropped.
struct SsePayload {
  std::string text;
  std::uint64_t dropped = 0;
};

/// Splits an event stream into the payloads of its "data:" lines, one payload per line, as
/// Kaggle's client reads them. Comments (":") and other fields are skipped; lines may end in
/// "\n", "\r\n" or "\r", and bytes may arrive cut anywhere.
class SseParser {
 public:
  void feed(std::string_view bytes);
  /// A line has begun whose line end has not come yet.
  bool in_line() const { return !partial_.empty(); }
  /// Takes the whole last line even without its line end (the stream has ended).
  void finish();
  /// The next complete payload, or nothing.
  std::optional<SsePayload> next();

 private:
  void line();

  CappedText partial_;
  bool pending_cr_ = false;
  std::deque<SsePayload> ready_;
};

/// The payload that ends a live log.
inline constexpr std::string_view END_OF_LOG = "END_OF_LOG";

}  // namespace kaggle
