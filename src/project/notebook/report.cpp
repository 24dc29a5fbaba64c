#include "project/notebook/report.h"

#include "base/error.h"
#include "base/file.h"
#include "base/project_files.h"
#include "base/python_text.h"
#include "base/text.h"
#include "project/notebook/tracker.h"

namespace project::notebook {

namespace {

const base::Json& member_or(const base::Json& object, std::string_view key, const base::Json& fallback) {
  const base::Json* v = base::json::find(object, key);
  return v ? *v : fallback;
}

const base::Json& json_null() {
  static const base::Json null = nullptr;
  return null;
}

const base::Json& empty_list() {
  static const base::Json list = base::Json::array();
  return list;
}

std::string elapsed_preview(const base::Json& elapsed) {
  if (elapsed.is_null()) return "";
  double seconds = 0;
  if (elapsed.is_boolean()) {
    seconds = elapsed.get<bool>() ? 1.0 : 0.0;
  } else if (elapsed.is_number()) {
    seconds = elapsed.get<double>();
  } else if (auto parsed = elapsed.is_string() ? base::text::parse_float(elapsed.get<std::string>()) : std::nullopt) {
    seconds = *parsed;
  } else {
    throw base::ValueError("could not convert " + base::json::compact(elapsed) + " to a number of seconds");
  }
  return base::text::fixed(seconds, 1) + "s";
}

// A "text" or "text/plain" value: one text, or a list of texts joined without separator.
std::string output_text(const base::Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_array()) {
    std::string joined;
    for (const auto& part : value) {
      if (!part.is_string()) throw base::TypeError("an output's text list holds something other than text");
      joined += part.get_ref<const std::string&>();
    }
    return joined;
  }
  throw base::TypeError("an output's text is neither text nor a list of texts");
}

std::string text_of(const base::Json& output) {
  if (!output.is_object()) throw base::TypeError("a cell output is not a JSON object");
  const base::Json& type = member_or(output, "output_type", json_null());
  if (type == "stream") {
    const base::Json* text = base::json::find(output, "text");
    return text ? output_text(*text) : "";
  }
  if (type == "execute_result" || type == "display_data") {
    const base::Json* data = base::json::find(output, "data");
    if (!data) return "";
    if (!data->is_object()) throw base::TypeError("an output's \"data\" is not a JSON object");
    const base::Json* plain = base::json::find(*data, "text/plain");
    return plain ? output_text(*plain) : "";
  }
  return "";
}

std::string last_line(const std::string& text) {
  std::string found;
  for (const auto& line : base::text::splitlines(base::text::strip(text))) {
    std::string stripped = base::text::strip(line);
    if (!stripped.empty()) found = std::move(stripped);
  }
  return found;
}

std::string cut(const std::string& line, size_t max_len) {
  std::u32string cps = base::text::decode(line);
  if (cps.size() <= max_len) return line;
  return base::text::encode(cps.substr(0, max_len)) + "\u2026";
}

// A cell number as the report shows it: "" for what Python takes as false.
std::string count_text(const base::Json& count) { return base::python::truthy(count) ? base::python::str(count) : ""; }

std::optional<long long> whole_number(const base::Json& value) {
  if (value.is_number_integer()) return value.get<long long>();
  return std::nullopt;
}

const base::Json& list_member(const base::Json& object, std::string_view key, const char* what) {
  const base::Json& value = member_or(object, key, empty_list());
  if (!value.is_array()) throw base::TypeError(std::string(what) + " is not a list");
  return value;
}

}  // namespace

std::vector<CellReportRow> progress_as_report(const base::Json& record) {
  if (!record.is_object()) throw base::TypeError("the progress record is not a JSON object");
  const base::Json& cells = member_or(record, "cells", empty_list());
  if (!cells.is_array()) throw base::ValueError("the progress record's \"cells\" is not a list");
  std::vector<CellReportRow> rows;
  for (const auto& entry : cells) {
    if (!entry.is_object()) throw base::ValueError("a progress record entry is not a JSON object");
    const base::Json& cell = member_or(entry, "cell", json_null());
    const base::Json& status = member_or(entry, "status", json_null());
    rows.push_back({whole_number(cell), count_text(cell),
                    base::python::truthy(status) ? base::python::str(status) : "skipped",
                    elapsed_preview(member_or(entry, "elapsed", json_null()))});
  }
  return rows;
}

std::vector<CellReportRow> parse_executed_notebook(const std::filesystem::path& notebook_path) {
  base::Json nb = base::json::parse(base::file::read_small(notebook_path, {.max_bytes = base::CODE_FILE_MAX_BYTES}));
  if (!nb.is_object()) throw base::TypeError("the notebook is not a JSON object");
  std::vector<CellReportRow> rows;
  const base::Json& cells = list_member(nb, "cells", "the notebook's \"cells\"");
  for (size_t i = 0; i < cells.size(); ++i) {
    const base::Json& cell = cells[i];
    if (!cell.is_object()) throw base::TypeError("a notebook cell is not a JSON object");
    if (member_or(cell, "cell_type", json_null()) != "code" || has_tracker(cell)) continue;
    const base::Json& outputs = list_member(cell, "outputs", "a cell's \"outputs\"");
    const base::Json& count = member_or(cell, "execution_count", json_null());
    bool failed = false;
    for (const auto& out : outputs) {
      if (!out.is_object()) throw base::TypeError("a cell output is not a JSON object");
      failed = failed || member_or(out, "output_type", json_null()) == "error";
    }
    const char* status = failed ? "error" : base::python::truthy(count) ? "done" : "skipped";
    rows.push_back({static_cast<long long>(i), count_text(count), status, detail::output_preview(outputs)});
  }
  return rows;
}

namespace detail {

std::string output_preview(const base::Json& outputs, size_t max_len) {
  if (!outputs.is_array()) throw base::TypeError("a cell's \"outputs\" is not a list");
  for (auto it = outputs.rbegin(); it != outputs.rend(); ++it) {
    std::string text = text_of(*it);
    if (base::text::strip(text).empty()) continue;
    return cut(last_line(text), max_len);
  }
  return "";
}

}  // namespace detail

}  // namespace project::notebook
