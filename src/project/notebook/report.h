// The per-cell report's rows, from the tracker's progress record or from an executed notebook.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"

namespace project::notebook {

/// One row of the per-cell report.
struct CellReportRow {
  /// record: the entry's "cell" when it is a whole number; notebook: position among all cells
  std::optional<long long> index;
  /// record: the entry's "cell"; notebook: "execution_count"; as Python's str() writes it, ""
  /// when it is false to Python (absent, null, 0)
  std::string exec_count;
  /// "done", "error" or "skipped" (a record may carry another word, or another value in its
  /// str() form)
  std::string status;
  std::string preview;  ///< record: "12.3s"; notebook: the last line of text output

  bool operator==(const CellReportRow&) const = default;
};

/// One row per entry of the record's "cells" (absent: none). Throws base::ValueError when
/// "cells" is not a list, an entry is not an object, or "elapsed" is neither a number nor a
/// text holding one; base::TypeError when `record` is not an object.
std::vector<CellReportRow> progress_as_report(const base::Json& record);

/// One row per code cell that is not a tracker cell. Throws what reading and parsing the
/// file throw, and base::TypeError for a document of the wrong shape.
std::vector<CellReportRow> parse_executed_notebook(const std::filesystem::path& notebook_path);

namespace detail {

/// The last non-blank line of the last output that has text, cut to `max_len` code points
/// plus "…"; "" when no output has text. Throws base::TypeError for a malformed output.
std::string output_preview(const base::Json& outputs, size_t max_len = 72);

}  // namespace detail

}  // namespace project::notebook
