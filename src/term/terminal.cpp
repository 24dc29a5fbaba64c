#include "term/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "base/env.h"
#include "base/text.h"

namespace term {

bool is_terminal(int fd) { return fd >= 0 && ::isatty(fd) == 1; }

std::optional<WindowSize> window_size(int fd) {
  struct winsize ws {};
  if (fd < 0 || ::ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0) return std::nullopt;
  return WindowSize{ws.ws_col, ws.ws_row};
}

int terminal_width(int fd) {
  if (auto size = window_size(fd)) return size->columns;
  if (auto columns = base::env::get("COLUMNS")) {
    if (auto n = base::text::parse_int(*columns); n && *n > 0 && *n < 10000) {
      return static_cast<int>(*n);
    }
  }
  return 80;
}

std::string fresh_line(int columns) {
  // A full row of blanks ends on the last column with the wrap still pending, so the return
  // keeps to the same row; started past column 0 the blanks wrap onto the next row first.
  // The row landed on is then cleared of them.
  return std::string(static_cast<size_t>(std::max(columns, 1)), ' ') + "\r\x1b[K";
}

bool color_allowed(bool is_terminal) {
  if (base::env::has("NO_COLOR")) return false;
  if (!base::env::get_or("FORCE_COLOR", "").empty()) return true;
  return is_terminal;
}

ColorDepth color_depth(bool is_terminal) {
  if (!color_allowed(is_terminal)) return ColorDepth::None;
  bool forced = !base::env::get_or("FORCE_COLOR", "").empty();
  std::string term_name = base::env::get_or("TERM", "");
  if (term_name == "dumb" && !forced) return ColorDepth::None;
  std::string colorterm = base::text::lower_ascii(base::env::get_or("COLORTERM", ""));
  if (colorterm == "truecolor" || colorterm == "24bit") return ColorDepth::TrueColor;
  if (term_name.find("256") != std::string::npos) return ColorDepth::Extended;
  return ColorDepth::Standard;
}

}  // namespace term
