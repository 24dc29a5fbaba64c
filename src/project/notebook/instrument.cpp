#include "project/notebook/instrument.h"

#include <cerrno>

#include "base/error.h"
#include "base/file.h"
#include "base/json_rewrite.h"
#include "base/project_files.h"
#include "base/text.h"
#include "project/notebook/cell_cut.h"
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

// The tracker cell as written two levels deep, where a notebook's cells are.
const std::string& tracker_text_in_cells() {
  static const std::string text = [] {
    std::string flat = notebook_text(tracker_cell());
    std::string out;
    for (char c : flat) {
      out += c;
      if (c == '\n') out += "    ";
    }
    return out;
  }();
  return text;
}

// The instrumented text made without building the document: the notebook is rewritten in its
// written form, where every line's indent tells its depth and no text holds a raw line feed,
// so the top-level cells list is found by its line and the tracker goes in after its bracket.
// Outer nothing when the notebook needs the document way (its errors and unusual shapes); an
// empty inner one when the first cell already is a tracker.
std::optional<std::optional<std::string>> spliced_text(const std::string& text) {
  static constexpr std::string_view kCells = "\n  \"cells\": [";
  std::optional<std::string> written = base::json::rewrite(text, {.indent = 2});
  if (!written || !base::text::starts_with(*written, "{")) return std::nullopt;
  std::size_t at = written->find(kCells);
  if (at == std::string::npos) return std::nullopt;
  std::size_t open = at + kCells.size();
  std::string_view rest = std::string_view(*written).substr(open);
  std::string insert = "\n    " + tracker_text_in_cells();
  if (base::text::starts_with(rest, "]")) {
    insert += "\n  ";
  } else {
    // The first cell runs from its brace to the first line that is a closing brace as deep.
    constexpr std::size_t kItem = 5;  // after "\n    "
    if (rest.substr(0, kItem + 1) != "\n    {") return std::nullopt;
    std::size_t end = rest.substr(kItem, 2) == "{}" ? kItem + 2 : rest.find("\n    }", kItem);
    if (end == std::string_view::npos) return std::nullopt;
    if (end != kItem + 2) end += 6;
    try {
      if (has_tracker(base::json::parse(rest.substr(kItem, end - kItem)))) return std::optional<std::string>();
    } catch (const std::exception&) {
      return std::nullopt;  // the document way words what is wrong with it
    }
    insert += ',';
  }
  written->insert(open, insert);  // in place: the text has room to spare
  return written;
}

}  // namespace

std::string read_exact(const fs::path& path) {
  std::string bytes = base::file::read_small(path, {.max_bytes = base::CODE_FILE_MAX_BYTES});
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
  if (auto spliced = spliced_text(text)) return std::move(*spliced);
  Parsed p = parse_notebook(text);
  if (starts_with_tracker(p.cells)) return std::nullopt;
  base::Json cells = base::Json::array({tracker_cell()});
  for (auto& cell : p.cells) cells.push_back(std::move(cell));
  p.document["cells"] = std::move(cells);
  return notebook_text(p.document);
}

void require_notebook_text(const std::string& text) {
  base::text::require_utf8(text);
  parse_notebook(text);
}

bool starts_with_tracker_cell(const std::string& text) { return starts_with_tracker(parse_notebook(text).cells); }

std::optional<std::string> inject_tracker(const fs::path& path) {
  std::optional<Injection> done = instrument(path, {});
  if (!done) return std::nullopt;
  return std::move(done->undo);
}

std::optional<Injection> instrument(const fs::path& path,
                                    const std::function<void(const std::string& undo)>& before_write) {
  if (!is_notebook_name(path)) return std::nullopt;
  std::string undo = read_exact(path);
  std::optional<std::string> instrumented = base::json::naming_source(path, [&] { return instrumented_text(undo); });
  if (!instrumented) return std::nullopt;
  if (before_write) before_write(undo);
  write_exact(path, *instrumented);
  return Injection{std::move(undo), std::move(*instrumented)};
}

void restore_notebook(const fs::path& path, const std::string& undo) {
  try {
    if (read_exact(path) == undo) return;
  } catch (const base::OsError&) {
    // Gone or unreadable: the undo text is the only copy left, so write it.
  }
  write_exact(path, undo);
}

namespace {

// The document without its leading tracker cell; nothing when the first cell is no tracker.
std::optional<base::Json> document_without_tracker(const std::string& text) {
  Parsed p = parse_notebook(text);
  if (!starts_with_tracker(p.cells)) return std::nullopt;
  p.cells.erase(p.cells.begin());
  p.document["cells"] = std::move(p.cells);
  return std::move(p.document);
}

// The file's bytes, or nothing when it cannot be read (gone, say). One beyond the cap is
// refused from its size alone, before a byte is read: it cannot be what a run wrote.
std::optional<std::string> look(const fs::path& path) {
  try {
    return base::file::read_small_if_exists(path, {.max_bytes = base::CODE_FILE_MAX_BYTES});
  } catch (const base::OsError& e) {
    if (e.error_number() == EFBIG) throw;
    return std::nullopt;
  }
}

// write_exact, but only while the file still holds `seen` (still cannot be read, for nothing),
// looked at once the new text is on disk and just before the rename: an editor's save that
// lands while the run puts the notebook back is not written over. False when one did.
bool replace_unless_saved(const fs::path& path, const std::string& text, const std::optional<std::string>& seen) {
  return base::file::write_atomic(path, text,
                                  {.new_mode = 0600, .keep_mode = true, .only_if = [&] { return look(path) == seen; }});
}

// Rounds of look-then-replace before a file that keeps changing is left to whoever changes it.
constexpr int kPutBackRounds = 3;

// True when the first cell, read alone, is no tracker: what nearly every notebook answers,
// without building the whole document. False when that look cannot be sure (no cell found, a
// name a parse may read as "cells", a cell that is no JSON on its own) or finds a tracker.
bool first_cell_surely_plain(std::string_view text) {
  const std::optional<CellCut> cut = first_cell_cut(text);
  if (!cut || cut->escaped_name) return false;
  try {
    return !has_tracker(base::json::parse(text.substr(cut->first, cut->first_end - cut->first)));
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

std::optional<std::string> without_tracker(const std::string& text) {
  std::optional<base::Json> rest = document_without_tracker(text);
  if (!rest) return std::nullopt;
  if (std::optional<CellCut> cut = first_cell_cut(text)) {
    std::string kept;
    kept.reserve(text.size() - (cut->end - cut->begin));
    kept.append(text, 0, cut->begin).append(text, cut->end);
    try {
      if (base::json::parse(kept) == *rest) return kept;
    } catch (const std::exception&) {
      // a text the scan misread: the document way below
    }
  }
  return notebook_text(*rest);
}

bool take_out_tracker(const fs::path& path) {
  for (int round = 0; round < kPutBackRounds; ++round) {
    std::optional<std::string> now = look(path);
    if (!now || first_cell_surely_plain(*now)) return false;
    std::optional<std::string> rest;
    try {
      rest = without_tracker(*now);
    } catch (const std::exception&) {
      return false;  // not a notebook (any more): whoever wrote it knows what it is
    }
    if (!rest) return false;
    if (replace_unless_saved(path, *rest, now)) return true;
  }
  return false;
}

PutBack restore_notebook(const fs::path& path, const std::string& undo, const std::optional<std::string>& written) {
  for (int round = 0; round < kPutBackRounds; ++round) {
    std::optional<std::string> now = look(path);
    if (now == undo) return PutBack::Restored;
    // Gone or unreadable: the undo text is the only copy left, so it is written.
    if (!now || (written && *now == *written)) {
      if (replace_unless_saved(path, undo, now)) return PutBack::Restored;
      continue;  // saved just now: look again
    }
    return take_out_tracker(path) ? PutBack::TrackerRemoved : PutBack::KeptAsIs;
  }
  return PutBack::KeptAsIs;
}

}  // namespace project::notebook
