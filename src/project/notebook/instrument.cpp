#include "project/notebook/instrument.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "base/error.h"
#include "base/file.h"
#include "base/json_rewrite.h"
#include "base/project_files.h"
#include "base/text.h"
#include "project/notebook/cell_cut.h"
#include "project/notebook/tracker.h"
#include "state/identity.h"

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

// A first cell under which the notebook is pushed as it is: a tracker, or what the former
// release's tracker may be (its tag unknown), which stays the user's cell all the same.
bool opens_with_tracker(const base::Json& first) { return has_tracker(first) || starts_like_former_tracker(first); }

// A cell that cannot be a tracker (no object, its source neither text nor texts) is not one.
bool is_tracker(const base::Json& cell) {
  try {
    return has_tracker(cell);
  } catch (const base::TypeError&) {
    return false;
  }
}

// Where the tracker cells stand in the list, in order.
std::vector<std::size_t> tracker_places(const base::Json& cells) {
  std::vector<std::size_t> places;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (is_tracker(cells[i])) places.push_back(i);
  }
  return places;
}

// Every marker holds U+2500, which JSON text writes as itself or as this one escape: text with
// neither holds no tracker cell.
constexpr std::string_view kRule = "\u2500";
static_assert(state::identity::TRACKER_MARKER.find(kRule) != std::string_view::npos &&
              std::ranges::all_of(state::identity::LEGACY_TRACKER_MARKERS,
                                  [](std::string_view m) { return m.find(kRule) != std::string_view::npos; }));

bool may_hold_marker(std::string_view text) {
  return text.find(kRule) != std::string_view::npos || text.find("\\u2500") != std::string_view::npos;
}

std::string_view spanned(std::string_view text, const Span& span) { return text.substr(span.begin, span.end - span.begin); }

// True when the cell written at `cell` is surely no tracker: told from its source alone when
// that does not start like one, else from the cell parsed on its own.
bool surely_not_tracker(std::string_view text, const Span& cell) {
  if (text[cell.begin] != '{') return true;  // no object, no tracker
  const std::optional<MemberSpan> source = member_span(text, cell.begin, "source");
  if (!source || source->escaped_name) return false;
  if (!source->value) return true;
  base::Json alone = base::Json::object();
  try {
    alone["source"] = base::json::parse(spanned(text, *source->value));
    if (!starts_like_tracker(alone)) return true;
  } catch (const base::TypeError&) {
    return true;  // a source no tracker has
  } catch (const std::exception&) {
    return false;
  }
  // It starts like one: its type and tag tell, the rest of it (outputs too) read only now.
  try {
    return !is_tracker(base::json::parse(spanned(text, cell)));
  } catch (const std::exception&) {
    return false;
  }
}

// True when no cell is a tracker, told cell by cell: what nearly every notebook answers
// without building the whole document. False when that look cannot be sure (a name a parse
// may read as another, a cell the scan cannot follow) or finds a tracker.
bool surely_no_tracker(std::string_view text) {
  if (!may_hold_marker(text)) return true;
  const std::optional<CellSpans> spans = cell_spans(text);
  if (!spans || spans->escaped_name) return false;
  return std::ranges::all_of(spans->cells, [&](const Span& cell) { return surely_not_tracker(text, cell); });
}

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

// The instrumented text made without building the document, for a notebook that holds no
// tracker cell: the notebook is rewritten in its written form, where every line's indent tells
// its depth and no text holds a raw line feed, so the top-level cells list is found by its line
// and the tracker goes in after its bracket. Nothing when the notebook needs the document way
// (its errors and unusual shapes).
std::optional<std::string> spliced_text(const std::string& text) {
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
      // Read for what it throws: the document way words what is wrong with a first cell.
      if (opens_with_tracker(base::json::parse(rest.substr(kItem, end - kItem)))) return std::nullopt;
    } catch (const std::exception&) {
      return std::nullopt;
    }
    insert += ',';
  }
  written->insert(open, insert);  // in place: the text has room to spare
  return written;
}

// What instrumenting a notebook's text gives: the text to write and, when tracker cells an
// earlier run left had to be cut out first, the user's text without them.
struct Instrumented {
  std::string written;
  std::optional<std::string> cleaned;
};

// Nothing when the notebook opens with its one tracker cell, or with a cell that may be the
// former release's and holds no tracker at all: it is pushed as it is. Any other tracker goes,
// so the push carries one, first, where it runs before the user's cells.
std::optional<Instrumented> instrumented_form(const std::string& text) {
  if (surely_no_tracker(text)) {
    if (std::optional<std::string> spliced = spliced_text(text)) return Instrumented{std::move(*spliced), {}};
  }
  Parsed p = parse_notebook(text);
  const std::vector<std::size_t> places = tracker_places(p.cells);
  const bool none_below_the_first = places.empty() || places.back() == 0;
  if (!p.cells.empty() && opens_with_tracker(p.cells.front()) && none_below_the_first) return std::nullopt;
  Instrumented made;
  if (!places.empty()) made.cleaned = without_tracker(text);
  base::Json cells = base::Json::array({tracker_cell()});
  std::size_t next = 0;
  for (std::size_t i = 0; i < p.cells.size(); ++i) {
    if (next < places.size() && places[next] == i) {
      ++next;
    } else {
      cells.push_back(std::move(p.cells[i]));
    }
  }
  p.document["cells"] = std::move(cells);
  made.written = notebook_text(p.document);
  return made;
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
  std::optional<Instrumented> made = instrumented_form(text);
  if (!made) return std::nullopt;
  return std::move(made->written);
}

void require_notebook_text(const std::string& text) {
  base::text::require_utf8(text);
  parse_notebook(text);
}

bool holds_tracker_cell(const std::string& text) { return !tracker_places(parse_notebook(text).cells).empty(); }

std::optional<std::string> inject_tracker(const fs::path& path) {
  std::optional<Injection> done = instrument(path, {});
  if (!done) return std::nullopt;
  return std::move(done->undo);
}

std::optional<Injection> instrument(const fs::path& path,
                                    const std::function<void(const std::string& undo)>& before_write) {
  if (!is_notebook_name(path)) return std::nullopt;
  std::string text = read_exact(path);
  std::optional<Instrumented> made = base::json::naming_source(path, [&] { return instrumented_form(text); });
  if (!made) return std::nullopt;
  std::string undo = made->cleaned ? std::move(*made->cleaned) : std::move(text);
  if (before_write) before_write(undo);
  write_exact(path, made->written);
  return Injection{std::move(undo), std::move(made->written)};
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

using base::file::Holding;

// The file told against what a run wrote, read once at most, right before a rename; with
// nothing written, any file that can be read is another's.
Holding against_written(const fs::path& path, std::optional<std::string_view> wrote) {
  const Holding holding = base::file::compare_file(path, wrote.value_or(std::string_view()));
  return !wrote && holding == Holding::Same ? Holding::Other : holding;
}

// write_exact, but only while the file still holds `seen`, compared once the new text is on
// disk and just before the rename: an editor's save that lands while the run puts the notebook
// back is not written over. False when one did.
bool replace_unless_saved(const fs::path& path, const std::string& text, const std::string& seen) {
  return base::file::write_atomic(
      path, text, {.new_mode = 0600, .keep_mode = true, .only_if = [&] { return base::file::compare_file(path, seen) == Holding::Same; }});
}

// Rounds of look-then-replace before a file that keeps changing is left to whoever changes it.
constexpr int kPutBackRounds = 3;

}  // namespace

std::optional<std::string> without_tracker(const std::string& text) {
  Parsed p = parse_notebook(text);
  const std::vector<std::size_t> places = tracker_places(p.cells);
  if (places.empty()) return std::nullopt;
  const std::size_t count = p.cells.size();
  for (auto place = places.rbegin(); place != places.rend(); ++place) p.cells.erase(*place);
  p.document["cells"] = std::move(p.cells);
  if (std::optional<CellSpans> spans = cell_spans(text); spans && spans->cells.size() == count) {
    std::string kept = cut_cells(text, *spans, places);
    try {
      if (base::json::parse(kept) == p.document) return kept;
    } catch (const std::exception&) {
      // a text the scan misread: the document way below
    }
  }
  return notebook_text(p.document);
}

bool take_out_tracker(const fs::path& path) {
  for (int round = 0; round < kPutBackRounds; ++round) {
    std::optional<std::string> now = look(path);
    if (!now || surely_no_tracker(*now)) return false;
    std::optional<std::string> rest;
    try {
      rest = without_tracker(*now);
    } catch (const std::exception&) {
      return false;  // not a notebook (any more): whoever wrote it knows what it is
    }
    if (!rest) return false;
    if (replace_unless_saved(path, *rest, *now)) return true;
  }
  return false;
}

PutBack restore_notebook(const fs::path& path, const std::string& undo, std::optional<std::string_view> written) {
  auto holds_undo = [&] { return base::file::compare_file(path, undo) == Holding::Same; };
  // Nothing to do writes nothing, not even a temp file: a full disk or a folder that takes no
  // new file cannot fail it. Told from the size alone on the usual way back.
  if (holds_undo()) return PutBack::Restored;
  // The user's bytes go to disk first and the file is compared once more, right before the
  // rename, so a save that lands meanwhile is not written over.
  Holding found = Holding::Other;
  const bool replaced = base::file::write_atomic(path, undo, {.new_mode = 0600, .keep_mode = true, .only_if = [&] {
                                                   found = against_written(path, written);
                                                   // Gone or unreadable: the undo text is the only copy left.
                                                   return found != Holding::Other;
                                                 }});
  if (replaced) return found == Holding::Gone ? PutBack::Recreated : PutBack::Restored;
  if (holds_undo()) return PutBack::Restored;
  return take_out_tracker(path) ? PutBack::TrackerRemoved : PutBack::KeptAsIs;
}

}  // namespace project::notebook
