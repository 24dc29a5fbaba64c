// Waiting for the interactive shell on a pseudo-terminal.
#pragma once

#include <source_location>

#include "support/pty.h"

namespace e2e {

/// Waits until a prompt is open with nothing typed (the cursor right after the caret), so keys
/// go to the editor rather than ahead of it to the terminal's line discipline. Call it once the
/// previous line's output is on screen. A time-out fails the test at the caller's line.
inline bool wait_empty_prompt(testing_support::PtySession& s,
                              std::source_location where = std::source_location::current()) {
  return s.wait_until(
      [](const testing_support::VirtualScreen& screen) {
        return screen.row(screen.cursor_row()).rfind("│ >", 0) == 0 && screen.cursor_column() == 4;
      },
      "an empty prompt", where);
}

}  // namespace e2e
