/*
 * Builds the escape sequences that replace one frame with the next. Both draw() and finish() start
 * by erasing the old frame, which works only if cursor_row_ still tells how far the cursor is
 * below that frame's first row.
 */
#include "term/editor/screen.h"

namespace term::editor {
namespace {

constexpr std::string_view kBeginUpdate = "\x1b[?2026h\x1b[?25l";  // hold the picture, hide the cursor
constexpr std::string_view kEndUpdate = "\x1b[?25h\x1b[?2026l";

std::string csi(int n, char op) { return "\x1b[" + std::to_string(n) + op; }

}  // namespace

std::string ScreenWriter::rows(const Frame& frame, ColorDepth depth) {
  std::string out = clear();
  for (size_t i = 0; i < frame.rows.size(); ++i) {
    if (i > 0) out += "\r\n";
    out += frame.rows[i].render(depth);
  }
  return out;
}

std::string ScreenWriter::draw(const Frame& frame, ColorDepth depth) {
  std::string out(kBeginUpdate);
  out += rows(frame, depth);
  int last = static_cast<int>(frame.rows.size()) - 1;
  // After the last row is written the cursor is on it: with 5 rows and the cursor wanted on row 1,
  // it goes up 3.
  if (last > frame.cursor_row) out += csi(last - frame.cursor_row, 'A');
  out += "\r";
  // A count of 0 would still move one column, so the sequence is left out.
  if (frame.cursor_column > 0) out += csi(frame.cursor_column, 'C');
  out += kEndUpdate;
  cursor_row_ = frame.cursor_row;
  return out;
}

std::string ScreenWriter::finish(const Frame& frame, ColorDepth depth) {
  std::string out(kBeginUpdate);
  out += rows(frame, depth);
  out += "\r\n";
  out += kEndUpdate;
  cursor_row_ = 0;
  return out;
}

std::string ScreenWriter::clear() {
  std::string out = "\r";
  if (cursor_row_ > 0) out += csi(cursor_row_, 'A');
  out += "\x1b[J";
  cursor_row_ = 0;
  return out;
}

}  // namespace term::editor
