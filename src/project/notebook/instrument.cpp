#include "project/notebook/instrument.h"

#include "base/error.h"
#include "base/file.h"
#include "base/text.h"
#include "project/notebook/tracker.h"

namespace project::notebook {

namespace {

// The document and its cells list (empty when absent), checked the way both rewrites need.
struct Parsed {
  base::Json document;
  base::Json cells;
};

Parsed parse_notebook(const std::string& text) {
  Parsed p{base::json::parse(text), base::Json::array()};
  if (!p.document.is_object()) throw base::TypeError("the notebook is not a JSON object");
  auto it = p.document.find("cells");
  if (it != p.document.end()) {
    if (!it->is_array()) throw base::TypeError("the notebook's \"cells\" is not a list");
    p.cells = std::move(*it);
  }
  return p;
}

bool starts_with_tracker(const base::Json& cells) { return !cells.empty() && has_tracker(cells.front()); }

}  // namespace

std::string read_exact(const fs::path& path) {
  std::string bytes = base::file::read(path);
  base::text::require_utf8(bytes);
  return bytes;
}

namespace {

// Replaces the file with exactly `text`, atomically (temp file beside it, fsync, the target's
// permission bits or owner-only for a new file, rename, folder fsync). On any failure the
// temp file is gone and the target untouched. Throws base::OsError.
void write_exact(const fs::path& path, const std::string& text) {
  // The restore runs where a Ctrl-C, a full disk or a crash is most likely, while the undo text
  // is the only copy of the user's notebook: never truncate the target in place.
  base::file::write_atomic(path, text, {.new_mode = 0600, .keep_mode = true});
}

}  // namespace

std::string notebook_text(const base::Json& document) { return base::json::pretty(document); }

bool is_notebook_name(const fs::path& path) {
  std::string name = path.filename().string();
  auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return false;
  return base::text::lower_ascii(name.substr(dot)) == ".ipynb";
}

std::optional<std::string> instrumented_text(const std::string& text) {
  Parsed p = parse_notebook(text);
  if (starts_with_tracker(p.cells)) return std::nullopt;
  base::Json cells = base::Json::array({tracker_cell()});
  for (auto& cell : p.cells) cells.push_back(std::move(cell));
  p.document["cells"] = std::move(cells);
  return notebook_text(p.document);
}

bool starts_with_tracker_cell(const std::string& text) { return starts_with_tracker(parse_notebook(text).cells); }

std::optional<std::string> inject_tracker(const fs::path& path) { return inject_tracker(path, {}); }

std::optional<std::string> inject_tracker(const fs::path& path,
                                          const std::function<void(const std::string& undo)>& before_write) {
  if (!is_notebook_name(path)) return std::nullopt;
  std::string undo = read_exact(path);
  std::optional<std::string> instrumented = instrumented_text(undo);
  if (!instrumented) return std::nullopt;
  if (before_write) before_write(undo);
  write_exact(path, *instrumented);
  return undo;
}

void restore_notebook(const fs::path& path, const std::string& undo) {
  try {
    if (read_exact(path) == undo) return;
  } catch (const base::OsError&) {
    // Gone or unreadable: the undo text is the only copy left, so write it.
  }
  write_exact(path, undo);
}

bool remove_tracker(const fs::path& path) {
  Parsed p = parse_notebook(read_exact(path));
  if (!starts_with_tracker(p.cells)) return false;
  p.cells.erase(p.cells.begin());
  p.document["cells"] = std::move(p.cells);
  write_exact(path, notebook_text(p.document));
  return true;
}

}  // namespace project::notebook
