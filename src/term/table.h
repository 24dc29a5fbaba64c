// Tables of styled text with border styles, laid out to fit a width.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "term/text.h"

namespace term {

/// A border style: for each kind of line the glyphs at the left edge, along a cell, between
/// two cells and at the right edge.
struct Box {
  using Line = std::array<const char*, 4>;
  Line top;       ///< the line above the header
  Line head;      ///< the vertical glyphs on header lines
  Line head_row;  ///< the line between the header and the body
  Line row;       ///< the vertical glyphs on body lines
  Line bottom;    ///< the line below the body

  static const Box HEAVY_HEAD;  ///< heavy lines around the header, light below (the default)
  static const Box SIMPLE;      ///< only a line under the header
  static const Box ROUNDED;     ///< light lines with rounded corners
  static const Box SQUARE;      ///< light lines
};

enum class Justify { Left, Right };

struct Column {
  Text header;
  Justify justify = Justify::Left;
};

class Table {
 public:
  struct Options {
    Text title;                  ///< centred above the table when not empty
    bool show_header = true;
    Style header_style;          ///< beneath each header's own styles
    std::optional<Box> box = Box::HEAVY_HEAD;  ///< nothing: no borders, a blank between cells
    bool show_edge = true;       ///< draw the outer border
    bool pad_edge = true;        ///< a blank inside the outer edges too
    Style border_style;
    Style title_style = Style{.italic = true};
  };

  Table() = default;
  explicit Table(Options options) : options_(std::move(options)) {}

  void add_column(Column column) { columns_.push_back(std::move(column)); }
  void add_column(Text header) { add_column(Column{std::move(header)}); }
  /// Adds a row; a shorter row is padded with empty cells. Throws std::out_of_range for a row
  /// with more cells than there are columns.
  void add_row(std::vector<Text> cells);

  const Options& options() const { return options_; }
  const std::vector<Column>& columns() const { return columns_; }
  const std::vector<std::vector<Text>>& rows() const { return rows_; }

  /// The table as lines no wider than `max_width` where the columns can shrink that far;
  /// cells that no longer fit wrap inside their column.
  std::vector<Text> render(size_t max_width) const;

 private:
  Options options_;
  std::vector<Column> columns_;
  std::vector<std::vector<Text>> rows_;
};

}  // namespace term
