/*
 * Lays out a titled listing, either as a term::Table for the styled console or as plain text, and
 * prints it. print_table picks the route: with a console it prints what rich_table builds,
 * otherwise it measures the widths, turns the rows into texts and builds one of two plain layouts
 * as a single string. A row with too many cells throws on both routes before any output. In the
 * plain layouts a column's name, cells and width are matched by index alone, so the lists must
 * keep the same order.
 */
#include "ui/table.h"

#include <stdexcept>

#include "base/python_text.h"
#include "base/text.h"
#include "term/width.h"
#include "ui/console.h"
#include "ui/detail.h"
#include "ui/output.h"
#include "ui/style.h"

namespace ui {
namespace {

// Every row as exactly one text per column (callers never send short rows; pad them anyway).
std::vector<std::vector<std::string>> texts_of(size_t columns, const std::vector<Row>& rows) {
  std::vector<std::vector<std::string>> out;
  for (const Row& row : rows) {
    // Only longer rows are refused: with 2 columns, a row of 3 cells throws "table row has 3 cells
    // for 2 columns".
    if (row.size() > columns) {
      throw std::out_of_range("table row has " + std::to_string(row.size()) + " cells for " +
                              std::to_string(columns) + " columns");
    }
    std::vector<std::string> texts;
    for (const Cell& cell : row) texts.push_back(cell.text);
    // Longer rows have already thrown, so this only ever adds empty texts at the end and never
    // cuts a cell.
    texts.resize(columns);
    out.push_back(std::move(texts));
  }
  return out;
}

std::string fields(const std::vector<std::string>& cells, const std::vector<size_t>& widths,
                   std::string_view sep) {
  std::vector<std::string> parts;
  for (size_t i = 0; i < cells.size() && i < widths.size(); ++i) {
    parts.push_back(term::pad_right(cells[i], widths[i]));
  }
  return base::text::join(parts, sep);
}

std::string runs(const std::vector<size_t>& widths, std::string_view sep) {
  std::vector<std::string> parts;
  // Makes a text of w dashes: widths 3 and 5 with a two-space separator give "---  -----".
  for (size_t w : widths) parts.emplace_back(w, '-');
  return base::text::join(parts, sep);
}

std::string compact_plain(const std::vector<std::string>& columns,
                          const std::vector<std::vector<std::string>>& rows,
                          const std::vector<size_t>& widths, bool bold_header) {
  // The padding after the last column is stripped before styling, so the style never covers
  // trailing spaces.
  std::string header = base::text::rstrip(fields(columns, widths, "  "));
  std::string out = (bold_header ? style("heading", header) : header) + "\n";
  out += runs(widths, "  ") + "\n";
  for (const auto& row : rows) out += base::text::rstrip(fields(row, widths, "  ")) + "\n";
  return out;
}

std::string full_plain(std::string_view title, const std::vector<std::string>& columns,
                       const std::vector<std::vector<std::string>>& rows,
                       const std::vector<size_t>& widths) {
  // "-+-" is as wide as the " | " between cells, which puts each plus sign in line with a bar:
  // widths 3 and 5 give "+-----+-------+".
  std::string sep = "+-" + runs(widths, "-+-") + "-+\n";
  auto fmt = [&](const std::vector<std::string>& cells) {
    return "| " + fields(cells, widths, " | ") + " |\n";
  };
  std::string out = "\n  " + style("heading", title) + "\n" + sep + fmt(columns) + sep;
  for (const auto& row : rows) out += fmt(row);
  return out + sep;
}

}  // namespace

Cell::Cell(double d) : text(base::python::float_repr(d)) {}

bool compact_header_is_bold(const std::vector<Row>& rows) {
  return rows.size() >= COMPACT_BOLD_HEADER_MIN_ROWS;
}

std::vector<size_t> column_widths(const std::vector<std::string>& columns,
                                  const std::vector<Row>& rows) {
  std::vector<size_t> widths;
  for (const std::string& name : columns) widths.push_back(term::display_width(name));
  for (const Row& row : rows) {
    for (size_t i = 0; i < row.size(); ++i) {
      // at() throws std::out_of_range for a cell past the last column, so on the plain route a row
      // that is too long is refused here, before texts_of sees it.
      widths.at(i) = std::max(widths.at(i), term::display_width(row[i].text));
    }
  }
  return widths;
}

term::Table rich_table(std::string_view title, const std::vector<std::string>& columns,
                       const std::vector<Row>& rows) {
  term::Table::Options options;
  // The title is set only in the full form; the compact one drops it, as compact_plain does.
  if (is_compact()) {
    options.box = term::Box::SIMPLE;
    options.header_style =
        *term::Style::parse(compact_header_is_bold(rows) ? "bold cyan" : "cyan");
    options.show_edge = false;
    options.pad_edge = false;
  } else {
    options.title = term::Text(std::string(title));
    options.header_style = *term::Style::parse("bold cyan");
  }
  term::Table table(std::move(options));
  // Data goes in as text, never read as markup: brackets in it print as typed.
  for (const std::string& name : columns) table.add_column(term::Text(name));
  for (const auto& row : texts_of(columns.size(), rows)) {
    std::vector<term::Text> cells;
    for (const std::string& text : row) cells.emplace_back(text);
    table.add_row(std::move(cells));
  }
  return table;
}

void print_table(std::string_view title, const std::vector<std::string>& columns,
                 const std::vector<Row>& rows) {
  if (Console* c = console()) {
    c->print(rich_table(title, columns, rows));
    return;
  }
  std::vector<size_t> widths = column_widths(columns, rows);
  auto texts = texts_of(columns.size(), rows);
  term::Stream& dest = human();
  // Has to stay alive while the layout is built, since the layouts call style() for their
  // headings.
  detail::StyleFor target(dest);
  std::string lines = is_compact()
                          ? compact_plain(columns, texts, widths, compact_header_is_bold(rows))
                          : full_plain(title, columns, texts, widths);
  // Both layouts end in a newline, so the string is never empty here and only that newline goes.
  lines.pop_back();
  detail::put_line(dest, lines);
}

}  // namespace ui
