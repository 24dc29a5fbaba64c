// The progress indicator around a slow call: animates beside a message and removes itself.
#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "term/progress.h"
#include "term/stream.h"
#include "term/ticker.h"

namespace ui {

/// A scope guard: building it starts the display, destroying it (normally or while an
/// exception passes) stops and erases it. Silent when JSON mode is on as it starts, and
/// drawn only on a terminal, so a redirected standard output never receives frames. Under
/// the styled renderer it is a transient progress line with the elapsed time; under the
/// plain one "\r", the frame in the info role, a blank and the message, every 0.1 s. The
/// drawing thread is always joined before the spinner is gone.
class Spinner {
 public:
  /// The plain renderer's frames.
  static constexpr std::array<std::string_view, 10> FRAMES = {"⠋", "⠙", "⠹", "⠸", "⠼",
                                                              "⠴", "⠦", "⠧", "⠇", "⠏"};

  explicit Spinner(std::string message);
  ~Spinner();
  Spinner(const Spinner&) = delete;
  Spinner& operator=(const Spinner&) = delete;

  /// Replaces the message; shown from the next frame on.
  void update(std::string message);
  /// Stops and erases the display now (the destructor then does nothing).
  void stop();

  bool silent() const { return silent_; }
  std::string message() const;

 private:
  void draw_plain(unsigned n);

  mutable std::mutex mutex_;
  std::string message_;
  bool silent_;
  bool stopped_ = false;
  bool drawn_ = false;
  size_t widest_ = 0;  ///< the widest message drawn, so clearing covers all of it
  term::Stream* stream_ = nullptr;
  term::Stream* previous_transient_ = nullptr;
  term::Ticker ticker_;
  std::unique_ptr<term::ProgressLine> progress_;
};

}  // namespace ui
