// Listings: a title, column names and rows, in four forms (styled or plain, full or compact).
#pragma once

#include <concepts>
#include <string>
#include <string_view>
#include <vector>

#include "base/python_text.h"
#include "term/table.h"

namespace ui {

/// The fewest rows for which a compact table's column names are emphasised.
inline constexpr size_t COMPACT_BOLD_HEADER_MIN_ROWS = 3;

/// One cell, shown as its text form: text as is, integers in decimal, floating-point values
/// as Python writes them ("12.0"), booleans as "True"/"False".
struct Cell {
  std::string text;

  Cell(std::string t) : text(std::move(t)) {}
  Cell(std::string_view t) : text(t) {}
  Cell(const char* t) : text(t) {}
  Cell(bool b) : text(base::python::bool_text(b)) {}
  Cell(double d);
  template <std::integral T>
    requires(!std::same_as<T, bool>)
  Cell(T n) : text(std::to_string(n)) {}
};
using Row = std::vector<Cell>;

/// Prints a table on the human stream. A row with more cells than there are columns is an
/// error (std::out_of_range) before anything is printed; a shorter row is padded.
void print_table(std::string_view title, const std::vector<std::string>& columns,
                 const std::vector<Row>& rows);

/// The styled renderer's table for these arguments, built but not printed.
term::Table rich_table(std::string_view title, const std::vector<std::string>& columns,
                       const std::vector<Row>& rows);

/// Width of each column in terminal columns: the widest of its name and its cells. Throws
/// std::out_of_range for a cell without a column.
std::vector<size_t> column_widths(const std::vector<std::string>& columns,
                                  const std::vector<Row>& rows);

/// True from COMPACT_BOLD_HEADER_MIN_ROWS rows on.
bool compact_header_is_bold(const std::vector<Row>& rows);

}  // namespace ui
