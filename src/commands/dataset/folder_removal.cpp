#include "commands/dataset/folder_removal.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include "base/env.h"
#include "base/error.h"
#include "base/folder_fd.h"
#include "base/made_record.h"
#include "base/path.h"
#include "base/text.h"
#include "project/kernel_metadata.h"
#include "state/download_files.h"
#include "state/paths.h"

namespace commands::dataset {

namespace fs = std::filesystem;

namespace {

/// Absolute, with the folders on the way resolved and the last component kept as it is.
fs::path place_of(const fs::path& p) {
  fs::path abs = fs::absolute(p).lexically_normal();
  if (!abs.has_filename()) abs = abs.parent_path();  // "x/" names x
  const fs::path name = abs.filename();
  if (name.empty() || name == "..") return base::path::resolve(abs);
  return base::path::resolve(abs.parent_path()) / name;
}

/// True when `p` is `root` or lies below it, comparing the texts' components only.
bool at_or_below(const fs::path& root, const fs::path& p) {
  auto [r, q] = std::mismatch(root.begin(), root.end(), p.begin(), p.end());
  return r == root.end() || (std::next(r) == root.end() && r->empty());
}

/// A folder that must outlive any removal: how a refusal names it, and where it is (nothing
/// when there is none: no home folder, outputs kept in each project).
struct Kept {
  const char* what;
  std::function<std::optional<fs::path>()> where;
};

const std::vector<Kept>& kept_folders() {
  static const std::vector<Kept> kept = {
      {"the home folder", []() -> std::optional<fs::path> { return base::env::home(); }},
      {"the current folder", []() -> std::optional<fs::path> { return fs::current_path(); }},
      {"the configured datasets folder", []() -> std::optional<fs::path> { return state::paths::effective_datasets_dir(); }},
      {"the configured outputs folder",
       []() -> std::optional<fs::path> {
         if (state::paths::wants_project_output()) return std::nullopt;
         return state::paths::effective_output_dir();
       }},
      {"the configured notebooks folder",
       []() -> std::optional<fs::path> { return state::paths::effective_notebooks_dir(); }},
      {"the configuration folder", []() -> std::optional<fs::path> { return state::paths::config_dir(); }},
      {"the data folder", []() -> std::optional<fs::path> { return state::paths::data_dir(); }},
  };
  return kept;
}

/// The projects (folders with a kernel-metadata.json) at or below `folder`, sorted, links not
/// followed: the user's work, put there after the download. None in a link at `folder`, which
/// goes as a link.
std::vector<fs::path> projects_within(const fs::path& folder) {
  std::vector<fs::path> found;
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(folder, ec))) return found;
  if (project::kernel_metadata::exists(folder)) found.push_back(folder);
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    if (!it->is_symlink(kind) && it->is_directory(kind) && project::kernel_metadata::exists(it->path())) {
      found.push_back(it->path());
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace

std::optional<std::string> removal_refusal(const fs::path& folder) {
  const fs::path place = place_of(folder);
  const fs::path root = base::path::resolve(state::paths::effective_datasets_dir());
  if (place == root || !at_or_below(root, place)) {
    return "it is not inside the datasets folder  " + root.string();
  }
  for (const auto& kept : kept_folders()) {
    std::optional<fs::path> where;
    try {
      where = kept.where();
    } catch (const std::exception&) {
      continue;  // no home folder, or the working folder is gone: none to keep
    }
    if (where && at_or_below(place, base::path::resolve(*where))) {
      return std::string("it is ") + kept.what + ", or holds it";
    }
  }
  const std::vector<fs::path> projects = projects_within(folder);
  if (projects.size() == 1) return "it holds the project  " + projects.front().string();
  if (!projects.empty()) {
    std::vector<std::string> names;
    for (const auto& dir : projects) names.push_back(dir.string());
    return "it holds the projects  " + base::text::join(names, ", ");
  }
  return std::nullopt;
}

std::optional<std::string> kept_as(const fs::path& folder) {
  const auto id = base::file::folder_id(folder);
  if (!id) return std::nullopt;
  for (const auto& kept : kept_folders()) {
    try {
      if (auto where = kept.where(); where && base::file::folder_id(*where) == id) return std::string(kept.what);
    } catch (const std::exception&) {
      // no home folder, or the working folder is gone: none to keep
    }
  }
  return std::nullopt;
}

std::vector<fs::path> folders_to_keep() {
  std::vector<fs::path> out;
  for (const auto& kept : kept_folders()) {
    try {
      if (auto where = kept.where()) out.push_back(*where);
    } catch (const std::exception&) {
      // no home folder, or the working folder is gone: none to keep
    }
  }
  return out;
}

namespace {

using base::file::EntryId;
using base::file::FolderFd;

bool among(const EntryId& id, const std::vector<EntryId>& ids) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

std::vector<EntryId> ids_of(const std::vector<fs::path>& folders) {
  std::vector<EntryId> ids;
  for (const auto& dir : folders) {
    if (auto id = base::file::folder_id(dir)) ids.push_back(*id);
  }
  return ids;
}

/// The folders a removal visits, by their names below the download's folder ("" for the folder
/// itself): those the record's files are in and those the download made, with every folder on
/// their way. A name that would climb out or is absolute names none.
std::set<fs::path> visited_folders(const std::vector<state::downloads::PlacedFile>& placed,
                                   const std::optional<std::vector<std::string>>& made) {
  std::set<fs::path> out{fs::path()};
  const auto add = [&](fs::path dir) {
    if (dir.is_absolute()) return;
    for (const auto& part : dir) {
      if (part == "..") return;
    }
    for (; !dir.empty() && dir != "."; dir = dir.parent_path()) out.insert(dir);
  };
  for (const auto& file : placed) add(fs::path(file.path).lexically_normal().parent_path());
  if (made) {
    for (const auto& dir : *made) add(fs::path(dir).lexically_normal());
  }
  return out;
}

/// What remove_placed works with: the folders it may not enter or remove, and what it found.
struct Walk {
  std::vector<EntryId> keep;     ///< other downloads' folders: neither entered nor removed
  std::vector<EntryId> stay;     ///< folders that must outlive any removal: entered, never removed
  std::vector<EntryId> emptied;  ///< the folders a deleted file was in
  std::set<fs::path> visited;    ///< the folders entered, by name below the download's folder
  const std::function<void()>& checked;
  const std::optional<std::vector<std::string>>& made;  ///< the folders the download created
  const std::map<std::string, std::string>& made_ids;   ///< their ids as made, by name
  LeftInPlace left;

  /// Whether the record names the folder `name` as made by the download.
  bool made_named(const std::string& name) const {
    return made && std::find(made->begin(), made->end(), name) != made->end();
  }
  /// Whether `dir` is the folder the record names `name` as it was made: by its id where the
  /// record keeps one; by the name alone in an older record below the download's folder, never
  /// `above` it.
  bool proven(const std::string& name, const FolderFd& dir, bool above) const {
    const auto id = made_ids.find(name);
    if (id == made_ids.end()) return !above;
    const auto made_id = base::file::made_id_from_text(id->second);
    const auto now = dir.made_id();
    return made_id && now && made_id->proves(*now);
  }
  /// Whether the folder `dir`, at `rel`, is the download's to remove once empty.
  bool removable(const FolderFd& dir, const fs::path& rel) const {
    if (among(dir.id(), stay)) return false;
    if (!made) return among(dir.id(), emptied);
    const std::string name = rel.lexically_normal().string();
    return made_named(name) && proven(name, dir, false);
  }
};

/// Names `path` among what a removal left, as changed when a record lists it.
void stays(const fs::path& path, LeftInPlace& left) {
  if (!std::binary_search(left.changed.begin(), left.changed.end(), path)) left.foreign.push_back(path);
}

/// Deletes the recorded `file` below `root` when it is still as it landed. The folders on its way
/// are opened one inside the other without following a link, and the file is checked and
/// deleted in the very folder opened last: a folder renamed or swapped for a link meanwhile
/// never turns the deletion onto another folder's file.
void remove_one(const FolderFd& root, const fs::path& shown, const state::downloads::PlacedFile& file, Walk& walk) {
  const fs::path rel(file.path);
  if (rel.empty() || rel.is_absolute()) return;
  std::optional<FolderFd> below;
  const FolderFd* at = &root;
  std::vector<EntryId> passed;
  for (auto part = rel.begin(); part != rel.end(); ++part) {
    const std::string name = part->string();
    if (name.empty() || name == "." || name == "..") return;
    if (std::next(part) != rel.end()) {
      below = at->child(name);
      if (!below) {
        // A folder there that cannot be opened (no permission to read it) still holds the file.
        if (const auto seen = at->entry(name); seen && S_ISDIR(seen->st_mode)) walk.left.unreached.push_back(file);
        return;
      }
      if (among(below->id(), walk.keep)) return;
      passed.push_back(below->id());
      at = &*below;
      continue;
    }
    const auto now = state::downloads::placed_file_in(at->get(), name, file.path);
    if (!now || *now != file) {
      if (at->entry(name)) walk.left.changed.push_back(shown / rel);
      return;
    }
    if (walk.checked) walk.checked();
    // Checked again at the last moment, in the same folder: a file put in its place meanwhile stays.
    if (const auto last = state::downloads::placed_file_in(at->get(), name, file.path); !last || *last != file) {
      if (at->entry(name)) walk.left.changed.push_back(shown / rel);
      return;
    }
    if (const int err = at->remove(name, false); err != 0 && err != ENOENT) {
      throw base::OsError("Cannot delete " + (shown / rel).string() + ": " + std::strerror(err), err);
    }
    ++walk.left.deleted;
    walk.emptied.insert(walk.emptied.end(), passed.begin(), passed.end());
  }
}

/// Removes the folders below `dir` (`rel` below the download's folder) left empty that are the
/// download's to remove, deepest first, adding what stays to the walk's left; true when `dir`
/// holds nothing now. Only the folders the walk visits are entered: any other entry is named as
/// it stands, and a folder that cannot be read is named as kept.
bool clear_empty(const FolderFd& dir, const fs::path& shown, const fs::path& rel, Walk& walk) {
  std::vector<std::string> names;
  try {
    names = dir.names();
  } catch (const base::OsError&) {
    walk.left.unread.push_back(shown);
    return false;
  }
  bool cleared = true;
  for (const auto& name : names) {
    const fs::path path = shown / name;
    const auto seen = dir.entry(name);
    if (!seen) continue;  // gone meanwhile
    const bool folder = S_ISDIR(seen->st_mode);
    if (folder && among(EntryId::of(*seen), walk.keep)) {
      cleared = false;  // another download's, named as such already
      continue;
    }
    const bool visited = folder && walk.visited.count(rel / name) != 0;
    auto sub = visited ? dir.child(name) : std::nullopt;
    if (visited && !sub) {
      walk.left.unread.push_back(path);  // no permission to read it, or swapped meanwhile: it stays
      cleared = false;
    } else if (!sub || sub->id() != EntryId::of(*seen)) {
      stays(path, walk.left);
      cleared = false;
    } else if (!clear_empty(*sub, path, rel / name, walk)) {
      cleared = false;
    } else if (!walk.removable(*sub, rel / name)) {
      // Empty, but not the download's: the user's, or put where a file was.
      stays(path, walk.left);
      cleared = false;
    } else if (dir.remove(name, true) != 0) {
      cleared = false;  // filled meanwhile: it stays
    } else {
      ++walk.left.deleted;
    }
  }
  return cleared;
}

/// Removes the emptied folder `dir` (at `place`) through the folder it is in now, reached from it,
/// and only while the entry there is still `dir`; then, as long as the download made them and
/// they are the very folders made, the folders above it, each reached from the one below and
/// only while empty.
void remove_upwards(FolderFd dir, fs::path place, Walk& walk) {
  for (int up = 0;; ++up) {
    const std::string level = state::downloads::folder_level_name(static_cast<std::size_t>(up));
    if (up > 0 && !walk.made_named(level)) return;
    if (among(dir.id(), walk.stay) || !walk.proven(level, dir, up > 0)) return;
    auto parent = dir.parent();
    if (!parent) return;
    const std::string name = place.filename().string();
    const auto seen = parent->entry(name);
    if (!seen || !S_ISDIR(seen->st_mode) || EntryId::of(*seen) != dir.id() || parent->remove(name, true) != 0) {
      return;
    }
    ++walk.left.deleted;
    dir = std::move(*parent);
    place = place.parent_path();
  }
}

}  // namespace

LeftInPlace remove_placed(const fs::path& folder, const std::vector<state::downloads::PlacedFile>& placed,
                          const std::vector<fs::path>& keep, const std::vector<fs::path>& stay,
                          const std::function<void()>& checked, const std::optional<std::vector<std::string>>& made,
                          const std::map<std::string, std::string>& made_ids) {
  const auto root = FolderFd::open(folder);
  if (!root) {
    LeftInPlace left;
    left.foreign.push_back(folder);
    return left;
  }
  return remove_placed(*root, folder, placed, keep, stay, checked, made, made_ids);
}

LeftInPlace remove_placed(const FolderFd& root, const fs::path& folder,
                          const std::vector<state::downloads::PlacedFile>& placed, const std::vector<fs::path>& keep,
                          const std::vector<fs::path>& stay, const std::function<void()>& checked,
                          const std::optional<std::vector<std::string>>& made,
                          const std::map<std::string, std::string>& made_ids) {
  Walk walk{ids_of(keep), ids_of(stay), {}, visited_folders(placed, made), checked, made, made_ids, {}};
  for (const auto& file : placed) remove_one(root, folder, file, walk);
  std::sort(walk.left.changed.begin(), walk.left.changed.end());
  if (among(root.id(), walk.keep)) return std::move(walk.left);
  const bool whole = !among(root.id(), walk.stay) && (!made || walk.made_named("."));
  if (clear_empty(root, folder, {}, walk) && whole) {
    if (auto own = FolderFd::of_descriptor(root.get())) remove_upwards(std::move(*own), place_of(folder), walk);
  }
  std::sort(walk.left.foreign.begin(), walk.left.foreign.end());
  std::sort(walk.left.unread.begin(), walk.left.unread.end());
  return std::move(walk.left);
}

}  // namespace commands::dataset
