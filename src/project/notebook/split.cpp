#include "project/notebook/split.h"

#include <algorithm>

#include "base/text.h"

namespace project::notebook {

namespace {

// Lines as the Python parser numbers them: ends are "\n", "\r\n" and "\r"; a final line end
// starts no further line. Other controls (form feed included) stay inside their line.
std::vector<std::string_view> script_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n' && text[i] != '\r') continue;
    lines.push_back(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

bool blank(std::string_view line) { return base::text::strip(line).empty(); }

class CellBuilder {
 public:
  void add(std::string_view line) {
    has_text_ = has_text_ || !blank(line);
    lines_.emplace_back(line);
  }
  void emit_into(std::vector<std::string>& cells) {
    if (has_text_) cells.push_back(base::text::strip(base::text::join(lines_, "\n")));
    lines_.clear();
    has_text_ = false;
  }

 private:
  std::vector<std::string> lines_;
  bool has_text_ = false;
};

}  // namespace

std::vector<std::string> cells_from_spans(std::string_view text, const std::vector<LineSpan>& spans) {
  auto lines = script_lines(text);
  std::vector<bool> inside(lines.size() + 1, false);
  for (const auto& [first, last] : spans) {
    for (long long n = std::max(first, 1LL); n <= last && n <= static_cast<long long>(lines.size()); ++n) {
      inside[static_cast<size_t>(n)] = true;
    }
  }
  std::vector<std::string> cells;
  CellBuilder current;
  size_t number = 0;
  for (std::string_view line : lines) {
    ++number;
    if (blank(line) && !inside[number]) {
      current.emit_into(cells);
    } else {
      current.add(line);
    }
  }
  current.emit_into(cells);
  return cells;
}

std::vector<std::string> whole_script_cell(std::string_view text) {
  std::string trimmed = base::text::strip(text);
  if (trimmed.empty()) return {};
  return {trimmed};
}

ScriptCells split_script(std::string_view text, const std::string& python) {
  ScriptCells out;
  out.check = check_python(text, python);
  out.cells = out.check.verdict == PythonCheck::Verdict::parsed ? cells_from_spans(text, out.check.spans)
                                                                 : whole_script_cell(text);
  return out;
}

std::vector<std::string> script_to_cells(std::string_view text) { return split_script(text).cells; }

}  // namespace project::notebook
