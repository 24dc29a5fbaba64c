// Splitting a Python script into notebook cell texts at the blank lines between top-level
// statements, never inside one.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "project/notebook/python_check.h"

namespace project::notebook {

struct ScriptCells {
  std::vector<std::string> cells;
  /// How the script was judged: split at statements, or kept whole because it does not parse
  /// or because no interpreter could judge it (then `check.problem` says why).
  PythonCheck check;
};

/// The cell texts of `text`, in script order; see split_script.
std::vector<std::string> script_to_cells(std::string_view text);

/// Splits `text` with the spans `python` reports. A script that does not parse, or one no
/// interpreter could judge, becomes one trimmed cell (none when it is blank): never cut.
ScriptCells split_script(std::string_view text, const std::string& python = "python3");

/// The cells given the top-level statement spans: a blank line outside every span ends a cell;
/// each cell's lines are joined with "\n" and trimmed; cells with no text are dropped.
std::vector<std::string> cells_from_spans(std::string_view text, const std::vector<LineSpan>& spans);

/// The whole text trimmed as one cell, or no cell when nothing is left.
std::vector<std::string> whole_script_cell(std::string_view text);

}  // namespace project::notebook
