// What a full-screen frame is made of: rows of text, grid tables, bordered panels and a
// layout of named regions. Each draws into a rectangle of a canvas; nothing here wraps:
// every row is one screen row, cut with "…" when it is too wide.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "term/canvas.h"
#include "term/text.h"

namespace term {

/// Anything that draws itself into a rectangle of a canvas.
using Drawing = std::function<void(Canvas&, const Rect&)>;

/// One screen row: the text, and a style painted under the whole width of the row (for a
/// highlighted row); the text's own styles win over it.
struct Row {
  Text text;
  Style fill;
};

/// Rows stacked from the top; rows below the rectangle are left out.
struct Rows {
  std::vector<Row> rows;
  void draw(Canvas& canvas, const Rect& area) const;
};

enum class Align { Left, Center, Right };

struct GridColumn {
  Align align = Align::Left;
  /// 0: as wide as its widest cell; otherwise a share of the width the others leave.
  int ratio = 0;
  /// Beneath each cell's own styles.
  Style style;
};

/// A borderless table filling its rectangle's width. Columns with a ratio share what the
/// others leave; when even that is not enough, columns further right get what remains.
/// `gap` blanks stand between neighbouring columns.
struct Grid {
  std::vector<GridColumn> columns;
  std::vector<std::vector<Text>> rows;
  int gap = 0;

  /// Each column's width for a rectangle `width` columns wide.
  std::vector<int> widths(int width) const;
  void draw(Canvas& canvas, const Rect& area) const;
};

/// A box with rounded corners, an optional title in its top border, and a body drawn inside
/// with one blank column of padding on either side.
struct Panel {
  Text title;
  Drawing body;
  Style border;

  void draw(Canvas& canvas, const Rect& area) const;
};

/// A named region of the screen: it either splits into children (stacked as a column or side
/// by side as a row) or holds one drawing. A child has a fixed size (rows in a column,
/// columns in a row), or a ratio of what its fixed siblings leave (1 when neither is given).
class Region {
 public:
  explicit Region(std::string name, Drawing content = {});

  Region& size(int cells);
  Region& ratio(int share);
  Region& column(std::vector<Region> children);
  Region& row(std::vector<Region> children);

  const std::string& name() const { return name_; }
  /// The region of that name in this tree (this one included), or null.
  const Region* find(std::string_view name) const;
  /// Where each child of a region lands inside `area`.
  std::vector<Rect> split(const Rect& area) const;
  void draw(Canvas& canvas, const Rect& area) const;

 private:
  enum class Split { None, Column, Row };

  std::string name_;
  Drawing content_;
  int size_ = 0;
  int ratio_ = 0;
  Split split_ = Split::None;
  std::vector<Region> children_;
};

/// Draws `drawing` on a new canvas of the given size and returns it.
Canvas draw_on(int width, int height, const Drawing& drawing);

}  // namespace term
