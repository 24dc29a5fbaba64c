#include "term/editor/menu.h"

#include <algorithm>

#include "term/editor/safe_text.h"
#include "term/width.h"

namespace term::editor {
namespace {

struct Columns {
  int item = 0;  // each cell has a blank either side of its text
  int meta = 0;  // 0: no meta column
  bool scrollbar = false;
  int total() const { return item + meta + (scrollbar ? 1 : 0); }
};

// Widths are measured on the items as given (controls take no column, so text that sanitising
// shortens can only make a column wider than needed); only the rows shown are sanitised.
Columns fit_columns(const std::vector<CompletionItem>& items, bool scrollbar, int columns) {
  int item = 0, meta = 0;
  for (const CompletionItem& i : items) {
    item = std::max(item, static_cast<int>(display_width(i.shown())));
    meta = std::max(meta, static_cast<int>(display_width(i.meta)));
  }
  Columns c{item + 2, meta > 0 ? meta + 2 : 0, scrollbar};
  int room = std::max(0, columns - 1 - (scrollbar ? 1 : 0));
  if (c.item + c.meta > room) {
    // The meta column gives way first, down to a third of the room; then the items.
    int meta_floor = std::min(c.meta, room / 3);
    c.meta = std::max(meta_floor, room - c.item);
    if (c.meta < 4) c.meta = 0;
    c.item = std::max(3, room - c.meta);
  }
  return c;
}

Text cell(const std::string& text, int width, const Style& style) {
  size_t inner = static_cast<size_t>(std::max(width - 2, 0));
  std::string padded(" ");
  padded += pad_right(ellipsize(text, inner), inner);
  padded += ' ';
  return Text(std::move(padded), style);
}

// Rows [top, top + size) of the track carry the thumb.
std::pair<size_t, size_t> thumb(size_t first, size_t height, size_t count) {
  size_t size = std::max<size_t>(1, height * height / count);
  size_t travel = height - size;
  size_t top = count > height ? (first * travel + (count - height) / 2) / (count - height) : 0;
  return {std::min(top, travel), size};
}

}  // namespace

std::vector<Text> menu_rows(const CompletionState& menu, const MenuPlace& place, const StyleTable& styles) {
  const auto& items = menu.items();
  size_t height = std::min(place.rows, items.size());
  if (height == 0) return {};
  Columns cols = fit_columns(items, items.size() > height, place.columns);
  int indent = std::clamp(place.indent, 0, std::max(0, place.columns - 1 - cols.total()));
  size_t first = menu.first_visible(height);
  auto [thumb_top, thumb_size] = thumb(first, height, items.size());

  Style reverse;
  reverse.reverse = true;
  std::vector<Text> rows;
  for (size_t r = 0; r < height; ++r) {
    size_t i = first + r;
    bool current = menu.highlighted() == i;
    std::string suffix = current ? ".current" : "";
    Style item_style = style_for(styles, "completion-menu.completion" + suffix);
    Style meta_style = style_for(styles, "completion-menu.meta.completion" + suffix);
    if (current && !place.colour) {
      item_style = item_style.combined(reverse);
      meta_style = meta_style.combined(reverse);
    }
    Text row(std::string(static_cast<size_t>(indent), ' '));
    row.append(cell(one_line(items[i].shown()), cols.item, item_style));
    if (cols.meta > 0) row.append(cell(one_line(items[i].meta), cols.meta, meta_style));
    if (cols.scrollbar) {
      bool on_thumb = r >= thumb_top && r < thumb_top + thumb_size;
      row.append(" ", style_for(styles, on_thumb ? "scrollbar.button" : "scrollbar.background"));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace term::editor
