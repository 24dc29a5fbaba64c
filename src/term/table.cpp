/*
 * Lays out a table as lines of styled text. Each column starts at the width of its widest line,
 * then shrink narrows the widest columns until the text fits beside the padding, separators and
 * edges. The title, rules and wrapped cells are all placed by these final widths, which keeps them
 * aligned. Columns must be added before rows, because add_row sizes a row to the columns present
 * at that moment and render reads a cell for every column.
 */
#include "term/table.h"

#include <algorithm>
#include <stdexcept>

namespace term {

const Box Box::HEAVY_HEAD = {{"┏", "━", "┳", "┓"}, {"┃", " ", "┃", "┃"}, {"┡", "━", "╇", "┩"},
                             {"│", " ", "│", "│"}, {"└", "─", "┴", "┘"}};
const Box Box::SIMPLE = {{" ", " ", " ", " "}, {" ", " ", " ", " "}, {" ", "─", "─", " "},
                         {" ", " ", " ", " "}, {" ", " ", " ", " "}};
const Box Box::ROUNDED = {{"╭", "─", "┬", "╮"}, {"│", " ", "│", "│"}, {"├", "─", "┼", "┤"},
                          {"│", " ", "│", "│"}, {"╰", "─", "┴", "╯"}};
const Box Box::SQUARE = {{"┌", "─", "┬", "┐"}, {"│", " ", "│", "│"}, {"├", "─", "┼", "┤"},
                         {"│", " ", "│", "│"}, {"└", "─", "┴", "┘"}};

namespace {

// The single blank between cells takes the place of a separator, so the n - 1 columns counted in
// render's overhead hold without borders too.
const Box kNoBox = {{"", "", " ", ""}, {"", "", " ", ""}, {"", "", " ", ""},
                    {"", "", " ", ""}, {"", "", " ", ""}};

size_t text_width(const Text& t) {
  size_t widest = 0;
  for (const Text& line : t.lines()) widest = std::max(widest, line.width());
  return widest;
}

std::string repeat(const char* glyph, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += glyph;
  return out;
}

// `keep` and `at` count bytes over all spans. The cut falls right after the last byte that is not
// a blank, so it cannot split a UTF-8 character.
Text rtrim_blanks(Text line) {
  std::string plain = line.plain();
  size_t keep = plain.find_last_not_of(' ');
  keep = keep == std::string::npos ? 0 : keep + 1;
  if (keep == plain.size()) return line;
  Text out;
  size_t at = 0;
  for (const Span& span : line.spans()) {
    if (at >= keep) break;
    out.append(std::string_view(span.text).substr(0, keep - at), span.style);
    at += span.text.size();
  }
  return out;
}

// Narrows the widest columns, one column at a time, until the table fits or every column
// is down to one column of text.
void shrink(std::vector<size_t>& widths, size_t budget) {
  size_t total = 0;
  for (size_t w : widths) total += w;
  while (total > budget) {
    // Among equal widths the first is taken, so columns shrink evenly: {5, 5, 2} with a budget of
    // 10 becomes {4, 5, 2} and then {4, 4, 2}.
    auto widest = std::max_element(widths.begin(), widths.end());
    if (widest == widths.end() || *widest <= 1) return;
    --*widest;
    --total;
  }
}

}  // namespace

void Table::add_row(std::vector<Text> cells) {
  if (cells.size() > columns_.size()) {
    throw std::out_of_range("table row has " + std::to_string(cells.size()) + " cells for " +
                            std::to_string(columns_.size()) + " columns");
  }
  // Makes every row as long as the column list, which render relies on when it indexes row[i].
  cells.resize(columns_.size());
  rows_.push_back(std::move(cells));
}

std::vector<Text> Table::render(size_t max_width) const {
  const size_t n = columns_.size();
  std::vector<Text> out;
  // Without columns not even the title is drawn, and the n - 1 below cannot wrap around.
  if (n == 0) return out;
  const Box& box = options_.box ? *options_.box : kNoBox;
  const bool edge = options_.show_edge && options_.box.has_value();
  // A blank on each side of a cell, except at the outer edges without pad_edge and
  // everywhere without a border style.
  auto pad_left = [&](size_t i) -> size_t {
    return options_.box && (i > 0 || options_.pad_edge) ? 1 : 0;
  };
  auto pad_right = [&](size_t i) -> size_t {
    return options_.box && (i + 1 < n || options_.pad_edge) ? 1 : 0;
  };

  std::vector<size_t> widths(n, 0);
  for (size_t i = 0; i < n; ++i) {
    if (options_.show_header) widths[i] = text_width(columns_[i].header);
    for (const auto& row : rows_) widths[i] = std::max(widths[i], text_width(row[i]));
  }
  // Three columns with a box, edges and edge padding need 2 + 2 separators and edges plus 6
  // blanks, so 10 columns go before any text.
  size_t overhead = (edge ? 2 : 0) + (n - 1);
  for (size_t i = 0; i < n; ++i) overhead += pad_left(i) + pad_right(i);
  // The comparison guards the unsigned subtraction. When the overhead alone fills the width, each
  // column is left about one column of text and the table comes out wider than asked.
  shrink(widths, max_width > overhead ? max_width - overhead : n);

  auto horizontal = [&](const Box::Line& g) {
    std::string s = edge ? g[0] : "";
    for (size_t i = 0; i < n; ++i) {
      if (i > 0) s += g[2];
      s += repeat(g[1], widths[i] + pad_left(i) + pad_right(i));
    }
    if (edge) s += g[3];
    // A rule made only of blanks, such as the top of SIMPLE, becomes an empty line but is still
    // put out.
    return rtrim_blanks(Text(s, options_.border_style));
  };

  auto cells_lines = [&](const std::vector<Text>& cells, const Box::Line& g, const Style& base) {
    std::vector<std::vector<Text>> wrapped(n);
    size_t height = 1;
    for (size_t i = 0; i < n; ++i) {
      wrapped[i] = cells[i].with_base(base).wrap(widths[i]);
      height = std::max(height, wrapped[i].size());
    }
    for (size_t line = 0; line < height; ++line) {
      Text t;
      if (edge) t.append(g[0], options_.border_style);
      for (size_t i = 0; i < n; ++i) {
        if (i > 0) t.append(g[2], options_.border_style);
        // Cells with fewer lines than the tallest in the row are filled with blanks, so separators
        // and edges run down the whole row.
        Text cell = line < wrapped[i].size() ? wrapped[i][line] : Text();
        // A double-width character in a column shrunk to 1 is wider than its column; the minimum
        // makes the gap 0 instead of a huge unsigned number.
        size_t gap = widths[i] - std::min(widths[i], cell.width());
        t.append(std::string(pad_left(i), ' '));
        if (columns_[i].justify == Justify::Right) t.append(std::string(gap, ' '));
        t.append(cell);
        if (columns_[i].justify == Justify::Left) t.append(std::string(gap, ' '));
        t.append(std::string(pad_right(i), ' '));
      }
      if (edge) t.append(g[3], options_.border_style);
      // With an edge the blanks hold the right border in place; without one they would only trail.
      out.push_back(edge ? t : rtrim_blanks(t));
    }
  };

  size_t table_width = overhead;
  for (size_t w : widths) table_width += w;
  if (!options_.title.empty()) {
    for (const Text& line : options_.title.with_base(options_.title_style).wrap(table_width)) {
      // An odd leftover goes to the right: a title of 15 columns over a table of 20 gets 2 blanks
      // on the left.
      size_t left = (table_width - std::min(table_width, line.width())) / 2;
      out.push_back(Text(std::string(left, ' ')).append(line));
    }
  }
  if (edge) out.push_back(horizontal(box.top));
  if (options_.show_header) {
    std::vector<Text> headers;
    for (const Column& c : columns_) headers.push_back(c.header);
    cells_lines(headers, box.head, options_.header_style);
    if (options_.box) out.push_back(horizontal(box.head_row));
  }
  for (const auto& row : rows_) cells_lines(row, box.row, Style{});
  if (edge) out.push_back(horizontal(box.bottom));
  return out;
}

}  // namespace term
