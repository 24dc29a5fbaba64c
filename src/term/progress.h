// A transient progress line: spinner glyph, description and elapsed time, redrawn in place
// on a terminal and erased when it stops.
#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>

#include "term/stream.h"
#include "term/text.h"
#include "term/ticker.h"

namespace term {

class ProgressLine {
 public:
  /// Writes one finished piece to the stream; the caller serialises it with its other output.
  using Writer = std::function<void(std::string_view)>;

  /// `description` is markup. Nothing is drawn until start().
  ProgressLine(const Stream& stream, Writer writer, std::string description);
  ~ProgressLine() { stop(); }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  /// Starts drawing when the stream is a terminal; otherwise does nothing at all.
  void start();
  /// Replaces the description from the next frame on.
  void update(std::string description);
  /// Stops drawing and erases the line; only a line that was drawn is erased.
  void stop();

  /// The frame at tick `n` after `elapsed`, fitted to `width` columns (pure, for tests).
  static Text frame(unsigned n, std::chrono::seconds elapsed, const std::string& description,
                    size_t width);

  /// The braille spinner frames, drawn every 80 ms.
  static constexpr std::array<const char*, 10> FRAMES = {"⠋", "⠙", "⠹", "⠸", "⠼",
                                                         "⠴", "⠦", "⠧", "⠇", "⠏"};

 private:
  const Stream& stream_;
  Writer writer_;
  std::mutex mutex_;
  std::string description_;
  std::chrono::steady_clock::time_point started_;
  Ticker ticker_;
  bool drawn_ = false;
};

}  // namespace term
