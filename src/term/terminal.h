// Facts about the terminal behind a file descriptor, asked at the time of use.
#pragma once

#include <optional>
#include <string>

namespace term {

/// How many colours a stream may be given. `Mono` allows attributes (bold, dim, reverse)
/// but no colour; `None` allows no escape sequence at all.
enum class ColorDepth { None, Mono, Standard, Extended, TrueColor };

struct WindowSize {
  int columns = 0;
  int rows = 0;
};

/// True when `fd` is open and refers to a terminal.
bool is_terminal(int fd);

/// The window size of the terminal behind `fd`, or nothing when it is no terminal or the
/// size is unknown.
std::optional<WindowSize> window_size(int fd);

/// Columns to lay out for on `fd`: the window's width, else $COLUMNS when it is a positive
/// number, else 80.
int terminal_width(int fd);

/// Bytes that bring the cursor of a terminal `columns` wide to the start of an empty row
/// without knowing its column and without leaving an empty row behind: from column 0 it
/// stays on its row, from any other column (after a "^C" the terminal echoed, say) it moves
/// to the next. What stands on the row it leaves stays.
std::string fresh_line(int columns);

/// Whether colour may be written to a stream: `NO_COLOR` present (any value) says no;
/// otherwise a non-empty `FORCE_COLOR` says yes; otherwise `is_terminal` decides.
bool color_allowed(bool is_terminal);

/// The depth for a stream: `None` when `color_allowed` says no; `TERM=dumb` on a terminal
/// gives `None` too unless colour is forced; `COLORTERM` "truecolor"/"24bit" gives 24-bit;
/// a `TERM` naming 256 colours gives 256; otherwise the 16 standard colours.
ColorDepth color_depth(bool is_terminal);

}  // namespace term
