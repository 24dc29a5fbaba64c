#include "project/notebook/undo_record.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

#include "base/file.h"
#include "base/made_record.h"
#include "base/text.h"
#include "state/identity.h"

namespace project::notebook {

namespace {

constexpr std::string_view FOLDER = "undo-copies";
/// An entry's name: this many hex digits, drawn at random; a write's temp file beside it has another form.
constexpr std::size_t NAME_DIGITS = 16;
/// Three paths, two ids and a hash: far below this.
constexpr std::size_t ENTRY_MAX_BYTES = 64 * 1024;

std::optional<fs::path> record_folder() noexcept {
  try {
    const fs::path config = state::identity::config_dir();
    if (!config.empty()) return config / FOLDER;
  } catch (const std::exception&) {
    // No home folder to find it by: nothing is recorded.
  }
  return std::nullopt;
}

bool is_entry_name(std::string_view name) {
  return name.size() == NAME_DIGITS && name.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

std::string random_name() {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  char out[NAME_DIGITS + 1];
  std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(rng()));
  return out;
}

/// The entry's fields, then the hash of their text: an entry edited since it was written, or a
/// file that only looks like one, proves nothing, and is never removed.
constexpr std::size_t FIELDS = 7;

// "<size>-<hash>" of the bytes a copy holds.
std::string written_text(std::string_view bytes) {
  return std::to_string(bytes.size()) + "-" + base::text::fnv1a_hex(bytes);
}

// The fields, each ended by a NUL: paths may hold any byte but that one.
std::string entry_text(const UndoEntry& e) {
  std::string text;
  for (const std::string& field :
       {e.copy.string(), base::file::made_id_text(e.copy_id), e.notebook.string(),
        e.notebook_id ? base::file::made_id_text(*e.notebook_id) : std::string(), e.project.string(), e.written}) {
    text.append(field).push_back('\0');
  }
  text.append(base::text::fnv1a_hex(text)).push_back('\0');
  return text;
}

void write_entry(const UndoEntry& e) {
  base::file::write_atomic(e.entry, entry_text(e),
                           {.new_mode = 0600, .keep_mode = false, .make_parents = true, .dir_mode = 0700});
}

std::optional<UndoEntry> read_entry(const fs::path& path) {
  std::optional<std::string> text;
  try {
    text = base::file::read_small_if_exists(path, {.max_bytes = ENTRY_MAX_BYTES, .follow_last_link = false});
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (!text || text->empty() || text->back() != '\0') return std::nullopt;
  std::vector<std::string> fields = base::text::split(std::string_view(*text).substr(0, text->size() - 1),
                                                      std::string_view("\0", 1));
  if (fields.size() != FIELDS) return std::nullopt;
  if (fields[6] != base::text::fnv1a_hex(std::string_view(*text).substr(0, text->size() - fields[6].size() - 1))) {
    return std::nullopt;
  }
  UndoEntry e{path, fields[0], {}, fields[2], std::nullopt, fields[4], fields[5]};
  const auto copy_id = base::file::made_id_from_text(fields[1]);
  if (!copy_id || !e.copy.is_absolute() || !e.notebook.is_absolute() || !e.project.is_absolute() ||
      e.written.empty()) {
    return std::nullopt;
  }
  e.copy_id = *copy_id;
  if (!fields[3].empty()) {
    e.notebook_id = base::file::made_id_from_text(fields[3]);
    if (!e.notebook_id) return std::nullopt;
  }
  return e;
}

// Whether `made` is the file at `at` now.
bool proves(const base::file::MadeId& made, const fs::path& at) {
  const auto now = base::file::MadeId::at(at);
  return now && made.proves(*now);
}

// Whether nothing is at `path` because the folder it was in is not there any more.
bool folder_gone(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path.parent_path(), ec).type() == fs::file_type::not_found;
}

// Whether the copy of `e` is still being put in place: its file stands beside the copy's name
// under a temp file's name (write_atomic has not renamed it yet, or was killed before it did; a
// killed write's temp goes with the sweep of its folder, and the entry at the next look).
bool being_named(const UndoEntry& e) {
  std::error_code ec;
  for (fs::directory_iterator it(e.copy.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    if (base::file::is_temp_name(it->path().filename().string()) && proves(e.copy_id, it->path())) return true;
  }
  return false;
}

// `e` with its copy at `at`, written so where the record takes it.
UndoEntry moved(UndoEntry e, const fs::path& at) {
  e.copy = fs::absolute(at);
  try {
    write_entry(e);
  } catch (const std::exception&) {
    // Found again by its id next time.
  }
  return e;
}

// The copy of `e` in `folder` under the name it was written with (links not followed), else
// nothing. Another name of the same file is one the user gave it: theirs to keep.
std::optional<fs::path> copy_in(const UndoEntry& e, const fs::path& folder) {
  const fs::path at = folder / e.copy.filename();
  if (proves(e.copy_id, at)) return at;
  return std::nullopt;
}

}  // namespace

std::optional<UndoEntry> record_undo(const fs::path& copy, int fd, std::string_view bytes, const fs::path& notebook,
                                     const fs::path& project) noexcept {
  try {
    const auto folder = record_folder();
    const auto id = folder ? base::file::MadeId::of(fd) : std::nullopt;
    if (!id || !id->marked()) return std::nullopt;
    UndoEntry e{*folder / random_name(), fs::absolute(copy), *id, fs::absolute(notebook), std::nullopt,
                fs::absolute(project), written_text(bytes)};
    write_entry(e);
    return e;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void record_instrumented(UndoEntry& entry) noexcept {
  try {
    const auto id = base::file::MadeId::at(entry.notebook);
    if (!id || !id->marked()) return;
    entry.notebook_id = *id;
    write_entry(entry);
  } catch (const std::exception&) {
    // Known by its place alone, as before the tracker went in.
  }
}

bool holds_written(const UndoEntry& entry, std::string_view bytes) { return entry.written == written_text(bytes); }

void forget_undo(const UndoEntry& entry) noexcept {
  // Only the entry as it was written: one rewritten since (its copy found moved) stays.
  if (base::file::compare_file(entry.entry, entry_text(entry), /*follow_last_link=*/false) == base::file::Holding::Same) {
    ::unlink(entry.entry.c_str());
  }
  ::rmdir(entry.entry.parent_path().c_str());  // only when empty: no folder is left once nothing is kept
}

std::vector<UndoEntry> recorded_undos() {
  std::vector<UndoEntry> found;
  const auto folder = record_folder();
  if (!folder) return found;
  // An entry's write killed midway left its temp file: the record of what was made says so.
  base::file::remove_orphan_temps_below(*folder);
  std::error_code ec;
  for (fs::directory_iterator it(*folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!is_entry_name(it->path().filename().string())) continue;
    std::optional<UndoEntry> e = read_entry(it->path());
    if (!e) continue;  // proves nothing, and nothing here is removed on a guess
    if (proves(e->copy_id, e->copy) || folder_gone(e->copy)) {
      found.push_back(std::move(*e));
    } else if (!being_named(*e)) {
      forget_undo(*e);
    }
  }
  ::rmdir(folder->c_str());  // only when empty
  return found;
}

std::optional<UndoEntry> undo_recorded_at(const fs::path& copy, const std::vector<UndoEntry>& undos) {
  const auto now = base::file::MadeId::at(copy);
  if (!now) return std::nullopt;
  for (const UndoEntry& e : undos) {
    if (e.copy_id.proves(*now)) return e;
  }
  return std::nullopt;
}

std::optional<UndoEntry> undo_of_instrumented(const fs::path& notebook, const std::vector<UndoEntry>& undos) {
  const auto now = base::file::MadeId::at(notebook);
  if (!now) return std::nullopt;
  for (const UndoEntry& e : undos) {
    if (!e.notebook_id || !e.notebook_id->proves(*now)) continue;
    if (!proves(e.copy_id, e.copy)) {
      // Moved with the notebook, a folder above both renamed.
      if (auto at = copy_in(e, notebook.parent_path())) return moved(e, *at);
    }
    return e;
  }
  return std::nullopt;
}

bool keeps_another(const UndoEntry& entry, const fs::path& notebook) {
  if (!entry.notebook_id || proves(*entry.notebook_id, notebook)) return false;
  std::error_code ec;
  for (fs::directory_iterator it(notebook.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) == 0 && base::file::EntryId::of(st) == entry.notebook_id->entry &&
        proves(*entry.notebook_id, it->path())) {
      return true;
    }
  }
  return false;
}

std::optional<UndoEntry> undo_moved_to(const fs::path& file, const std::vector<UndoEntry>& undos) {
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  const base::file::EntryId seen = base::file::EntryId::of(st);
  for (const UndoEntry& e : undos) {
    if (e.copy_id.entry == seen && file.filename() == e.copy.filename() && e.copy != fs::absolute(file) &&
        proves(e.copy_id, file) && !proves(e.copy_id, e.copy)) {
      return moved(e, file);
    }
  }
  return std::nullopt;
}

}  // namespace project::notebook
