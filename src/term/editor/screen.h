// Turns frames into terminal bytes. It moves only relative to where it left the cursor, so
// the prompt may sit anywhere on the screen and scroll with it.
#pragma once

#include <string>

#include "term/editor/layout.h"
#include "term/terminal.h"

namespace term::editor {

class ScreenWriter {
 public:
  /// Bytes that replace what was drawn before with `frame` and leave the cursor at its place.
  std::string draw(const Frame& frame, ColorDepth depth);
  /// Bytes that draw `frame` one last time and leave the cursor at the start of the row
  /// below it; the next draw starts a new prompt there.
  std::string finish(const Frame& frame, ColorDepth depth);
  /// Bytes that erase what was drawn, leaving the cursor where the frame began.
  std::string clear();
  /// Forgets the drawn frame (after the screen was cleared by other means).
  void forget() { cursor_row_ = 0; }

 private:
  std::string rows(const Frame& frame, ColorDepth depth);
  int cursor_row_ = 0;  // rows between the frame's first row and the cursor
};

}  // namespace term::editor
