/*
 * Lays out and draws the parts of a frame, each into the rectangle it is given. Row text, cells
 * and titles pass through fitted() before they reach the canvas. Grid and Region divide space
 * alike: fixed sizes come off first, then the rest is shared by ratio through running totals, so
 * rounding loses no cells. Region::draw recurses with the rectangles from split() until it reaches
 * regions that hold a drawing.
 */
#include "term/widgets.h"

#include <algorithm>
#include <numeric>

namespace term {

namespace {

// Cleaned, cut to `width` with "…" when it does not fit.
Text fitted(const Text& text, int width) {
  // A negative width must become 0 before the cast, or it would turn into a huge size_t and
  // nothing would be cut.
  return Canvas::clean(text).ellipsized(static_cast<size_t>(std::max(0, width)));
}

// The glyph is a string because box-drawing characters take several bytes in UTF-8. Zero or
// negative `times` gives an empty string.
std::string repeat(std::string_view glyph, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += glyph;
  return out;
}

}  // namespace

void Rows::draw(Canvas& canvas, const Rect& area) const {
  int shown = std::min(static_cast<int>(rows.size()), std::max(0, area.height));
  for (int i = 0; i < shown; ++i) {
    const Row& row = rows[static_cast<size_t>(i)];
    Text text = fitted(row.text, area.width);
    if (!row.fill.empty()) {
      // The fill goes down first and is also the text's base style, so it shows behind the text as
      // well as past its end.
      canvas.fill(area.x, area.y + i, area.width, row.fill);
      text = text.with_base(row.fill);
    }
    canvas.put(area.x, area.y + i, text, area.width);
  }
}

// Measures cleaned cells, as draw() does, so that control sequences don't widen a column. Cells
// beyond the last column are ignored.
std::vector<int> Grid::widths(int width) const {
  const size_t n = columns.size();
  std::vector<int> natural(n, 0);
  for (const auto& cells : rows) {
    for (size_t c = 0; c < n && c < cells.size(); ++c) {
      natural[c] = std::max(natural[c], static_cast<int>(Canvas::clean(cells[c]).width()));
    }
  }
  // Gaps come off first: width 20 with three columns and a gap of 2 leaves 16. The test for n > 0
  // keeps the unsigned n - 1 from wrapping.
  int left = std::max(0, width - gap * static_cast<int>(n > 0 ? n - 1 : 0));
  std::vector<int> out(n, 0);
  int total_ratio = 0;
  for (size_t c = 0; c < n; ++c) {
    if (columns[c].ratio > 0) {
      total_ratio += columns[c].ratio;
    } else {
      out[c] = natural[c];
    }
  }
  int fixed = std::accumulate(out.begin(), out.end(), 0);
  if (fixed > left) {
    // Not even the fixed columns fit: the ones further left keep theirs.
    int remaining = left;
    // With 10 left, natural widths 6, 5 and 3 become 6, 4 and 0. Ratio columns are still 0 here
    // and stay so.
    for (size_t c = 0; c < n; ++c) {
      out[c] = std::min(out[c], remaining);
      remaining -= out[c];
    }
    return out;
  }
  int rest = left - fixed;
  int given = 0;
  int seen_ratio = 0;
  for (size_t c = 0; c < n; ++c) {
    if (columns[c].ratio <= 0) continue;
    seen_ratio += columns[c].ratio;
    // Each width is the difference of two rounded-down running totals, so the last one ends
    // exactly at `rest`: 10 shared 1:1:1 gives totals 3, 6, 10 and widths 3, 3, 4. A ratio column
    // got us here, so total_ratio is not 0.
    int upto = rest * seen_ratio / total_ratio;
    out[c] = upto - given;
    given = upto;
  }
  return out;
}

void Grid::draw(Canvas& canvas, const Rect& area) const {
  std::vector<int> w = widths(area.width);
  int shown = std::min(static_cast<int>(rows.size()), std::max(0, area.height));
  for (int r = 0; r < shown; ++r) {
    const auto& cells = rows[static_cast<size_t>(r)];
    int x = area.x;
    for (size_t c = 0; c < columns.size(); ++c) {
      if (c < cells.size() && w[c] > 0) {
        Text text = fitted(cells[c], w[c]).with_base(columns[c].style);
        // Seven columns of text in a width of 10 leave 3 spare: right alignment starts at x + 3,
        // centred at x + 1, with the odd blank on the right.
        int spare = w[c] - static_cast<int>(text.width());
        int at = columns[c].align == Align::Right ? x + spare : columns[c].align == Align::Center ? x + spare / 2 : x;
        canvas.put(at, area.y + r, text, w[c]);
      }
      // Advances for missing and zero-width cells too, which keeps later columns aligned across
      // rows.
      x += w[c] + gap;
    }
  }
}

void Panel::draw(Canvas& canvas, const Rect& area) const {
  // Both corners and both edges need two cells each way; below that the repeat counts would be
  // negative.
  if (area.width < 2 || area.height < 2) return;
  const int right = area.x + area.width - 1;
  const int bottom = area.y + area.height - 1;
  canvas.put(area.x, area.y, Text("╭" + repeat("─", area.width - 2) + "╮", border), area.width);
  if (!title.empty() && area.width > 4) {
    // Cutting to width - 6 and adding two blanks keeps the label within width - 4, so a corner and
    // one line glyph remain at each end. At width 20 the title gets 14 columns and the label 16.
    Text label = Text(" ").append(fitted(title, area.width - 6)).append(" ");
    canvas.put(area.x + 2, area.y, label, area.width - 4);
  }
  for (int y = area.y + 1; y < bottom; ++y) {
    canvas.put(area.x, y, Text("│", border), 1);
    canvas.put(right, y, Text("│", border), 1);
  }
  canvas.put(area.x, bottom, Text("╰" + repeat("─", area.width - 2) + "╯", border), area.width);
  // Border and padding take two columns on each side, the border alone one row above and below. At
  // width 4 or height 2 nothing is left and the body is not called.
  Rect inner{area.x + 2, area.y + 1, area.width - 4, area.height - 2};
  if (body && !inner.empty()) body(canvas, inner);
}

Region::Region(std::string name, Drawing content) : name_(std::move(name)), content_(std::move(content)) {}

Region& Region::size(int cells) {
  size_ = std::max(0, cells);
  return *this;
}

Region& Region::ratio(int share) {
  ratio_ = std::max(0, share);
  return *this;
}

// Replaces any earlier children and direction; the region's own content is no longer drawn, even
// when `children` is empty.
Region& Region::column(std::vector<Region> children) {
  split_ = Split::Column;
  children_ = std::move(children);
  return *this;
}

Region& Region::row(std::vector<Region> children) {
  split_ = Split::Row;
  children_ = std::move(children);
  return *this;
}

// Searches depth first, so the first of several equal names wins. The pointer leads into this tree
// and dangles once the children holding it are replaced.
const Region* Region::find(std::string_view name) const {
  if (name_ == name) return this;
  for (const Region& child : children_) {
    if (const Region* found = child.find(name)) return found;
  }
  return nullptr;
}

std::vector<Rect> Region::split(const Rect& area) const {
  const bool column = split_ == Split::Column;
  const int total = std::max(0, column ? area.height : area.width);
  std::vector<int> sizes(children_.size(), 0);
  int left = total;
  int total_ratio = 0;
  for (size_t i = 0; i < children_.size(); ++i) {
    if (children_[i].size_ > 0) {
      // Earlier children take their size first: sizes 8 and 5 in a total of 10 become 8 and 2, and
      // ratio children then get 0.
      sizes[i] = std::min(children_[i].size_, left);
      left -= sizes[i];
    } else {
      total_ratio += children_[i].ratio_ > 0 ? children_[i].ratio_ : 1;
    }
  }
  int given = 0;
  int seen = 0;
  for (size_t i = 0; i < children_.size(); ++i) {
    if (children_[i].size_ > 0) continue;
    seen += children_[i].ratio_ > 0 ? children_[i].ratio_ : 1;
    // With 10 left and ratios 1 and 2, the totals are 3 and 10, so the sizes are 3 and 7. The
    // default of 1 must match the first loop, or the shares would not add up to `left`.
    int upto = left * seen / total_ratio;
    sizes[i] = upto - given;
    given = upto;
  }
  std::vector<Rect> out;
  int at = column ? area.y : area.x;
  for (int s : sizes) {
    out.push_back(column ? Rect{area.x, at, area.width, s} : Rect{at, area.y, s, area.height});
    at += s;
  }
  return out;
}

void Region::draw(Canvas& canvas, const Rect& area) const {
  if (split_ == Split::None) {
    if (content_ && !area.empty()) content_(canvas, area);
    return;
  }
  std::vector<Rect> areas = split(area);
  for (size_t i = 0; i < children_.size(); ++i) children_[i].draw(canvas, areas[i]);
}

Canvas draw_on(int width, int height, const Drawing& drawing) {
  Canvas canvas(width, height);
  if (drawing) drawing(canvas, canvas.bounds());
  return canvas;
}

}  // namespace term
