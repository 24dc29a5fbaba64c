// The terminal taken over for a full-screen view: the alternate screen, the cursor hidden and
// automatic wrapping off while it lives, everything given back when it ends.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "term/canvas.h"
#include "term/terminal.h"

namespace term {

/// Switches to the alternate screen, hides the cursor and turns automatic wrapping off.
inline constexpr std::string_view SCREEN_ENTER = "\x1b[?1049h\x1b[?25l\x1b[?7l\x1b[2J\x1b[H";
/// Back to the default style, wrapping on, the cursor shown and the normal screen back.
inline constexpr std::string_view SCREEN_LEAVE = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";

class FullScreen {
 public:
  struct Io {
    /// Writes bytes to the terminal; each call is one whole write.
    std::function<void(std::string_view)> write;
    /// The terminal's size now.
    std::function<WindowSize()> size;
    /// Colours drawn. `None` counts as `Mono`: bold, dim and reverse still show, since a
    /// full screen writes escape sequences anyway.
    ColorDepth depth = ColorDepth::Standard;
  };

  /// Takes the screen over (one write of SCREEN_ENTER). A failing write passes on.
  explicit FullScreen(Io io);
  /// Gives the screen back; never throws.
  ~FullScreen();
  FullScreen(const FullScreen&) = delete;
  FullScreen& operator=(const FullScreen&) = delete;

  /// The terminal's size now (never below 1 × 1).
  WindowSize size() const;
  /// Shows `canvas` in one write: only the rows that differ from the frame shown last, or
  /// every row after a change of size. Nothing is written when no row changed.
  void show(Canvas canvas);
  /// Gives the screen back now (the destructor then does nothing). Failures pass on.
  void close();

 private:
  Io io_;
  bool open_ = false;
  std::optional<Canvas> shown_;
};

}  // namespace term
