#include "term/canvas.h"

#include <algorithm>

#include "base/text.h"
#include "term/sanitize.h"
#include "term/width.h"

namespace term {

namespace {

constexpr int TAB_STOP = 8;

std::string expand_tabs(std::string_view text, size_t& column) {
  std::string out;
  out.reserve(text.size());
  size_t start = 0;
  while (true) {
    size_t tab = text.find('\t', start);
    std::string_view piece = text.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start);
    out.append(piece);
    column += display_width(piece);
    if (tab == std::string_view::npos) return out;
    size_t blanks = TAB_STOP - column % TAB_STOP;
    out.append(blanks, ' ');
    column += blanks;
    start = tab + 1;
  }
}

}  // namespace

Canvas::Canvas(int width, int height)
    : width_(std::max(0, width)), height_(std::max(0, height)),
      cells_(static_cast<size_t>(width_) * static_cast<size_t>(height_)) {}

Text Canvas::clean(const Text& text) {
  static const SanitizeOptions options{.keep_sgr = false, .keep_newlines = false};
  Text out;
  size_t column = 0;
  for (const Span& span : text.spans()) {
    std::string safe = sanitize(span.text, options);
    if (safe.find('\t') != std::string::npos) {
      out.append(expand_tabs(safe, column), span.style);
    } else {
      column += display_width(safe);
      out.append(safe, span.style);
    }
  }
  return out;
}

int Canvas::put(int x, int y, const Text& text, int columns) {
  if (y < 0 || y >= height_ || x >= width_) return 0;
  int end = std::min(width_, x + std::max(0, columns));
  int col = x;
  Cell* last = nullptr;
  const Text cleaned = clean(text);
  for (const Span& span : cleaned.spans()) {
    for (char32_t cp : base::text::decode(span.text)) {
      int w = char_width(cp);
      if (w == 0) {
        if (last) base::text::append_utf8(last->glyph, cp);
        continue;
      }
      if (col + w > end) return col - x;
      if (col >= 0) {
        // Half of a wide character left behind would shift the rest of the row.
        if (at(col, y)->glyph.empty() && col > 0) at(col - 1, y)->glyph = " ";
        int right = col + w;
        if (right < width_ && at(right, y)->glyph.empty()) at(right, y)->glyph = " ";
        last = at(col, y);
        last->glyph.clear();
        base::text::append_utf8(last->glyph, cp);
        last->style = span.style;
        if (w == 2) *at(col + 1, y) = Cell{"", span.style};
      }
      col += w;
    }
  }
  return col - x;
}

void Canvas::fill(int x, int y, int count, const Style& style) {
  if (y < 0 || y >= height_) return;
  int from = std::max(0, x);
  int to = std::min(width_, x + count);
  if (from >= to) return;
  if (at(from, y)->glyph.empty() && from > 0) at(from - 1, y)->glyph = " ";
  if (to < width_ && at(to, y)->glyph.empty()) at(to, y)->glyph = " ";
  for (int c = from; c < to; ++c) *at(c, y) = Cell{" ", style};
}

std::string Canvas::plain_row(int y) const {
  std::string out;
  for (int x = 0; x < width_; ++x) out += cell(x, y).glyph;
  return base::text::rstrip(out);
}

std::string Canvas::picture() const {
  std::string out;
  for (int y = 0; y < height_; ++y) {
    if (y) out += '\n';
    out += plain_row(y);
  }
  return out;
}

std::string Canvas::render_row(int y, ColorDepth depth) const {
  std::string out;
  const Style* current = nullptr;
  bool styled = false;
  for (int x = 0; x < width_; ++x) {
    const Cell& c = cell(x, y);
    if (!current || !(c.style == *current)) {
      std::string on = c.style.sgr(depth);
      if (styled) out += SGR_RESET;
      out += on;
      styled = !on.empty();
      current = &c.style;
    }
    out += c.glyph;
  }
  if (styled) out += SGR_RESET;
  return out;
}

}  // namespace term
