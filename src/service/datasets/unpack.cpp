#include "service/datasets/unpack.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "base/error.h"
#include "base/file.h"
#include "base/made_record.h"
#include "state/download_files.h"

namespace service::datasets::detail {

namespace {

using base::file::FolderFd;
using kaggle::archive::RefusedEntry;

[[noreturn]] void cannot_move(const std::string& name, const fs::path& into, int err) {
  throw base::OsError("Cannot move " + name + " into " + into.string() + ": " + std::strerror(err), err);
}

/// The names in `dir`, sorted, so that a move goes the same way every time.
std::vector<std::string> sorted_names(const FolderFd& dir) {
  std::vector<std::string> names = dir.names();
  std::sort(names.begin(), names.end());
  return names;
}

/// Every file below the folder `dir` as a refused entry under `rel`; the folder itself when it
/// holds none.
void refuse_all(const FolderFd& dir, const fs::path& rel, const std::string& reason, std::vector<RefusedEntry>& out) {
  const size_t before = out.size();
  for (const auto& name : sorted_names(dir)) {
    const auto seen = dir.entry(name);
    auto sub = seen && S_ISDIR(seen->st_mode) ? dir.child(name) : std::nullopt;
    if (sub) {
      refuse_all(*sub, rel / name, reason, out);
    } else {
      out.push_back({(rel / name).string(), reason});
    }
  }
  if (out.size() == before) out.push_back({rel.string() + "/", reason});
}

using state::downloads::PlacedFile;

/// The file `name` of `dir` as a record names it under `rel`; nothing for anything but a file.
std::optional<PlacedFile> file_in(const FolderFd& dir, const std::string& name, const fs::path& rel) {
  return state::downloads::placed_file_in(dir.get(), name, rel.string());
}

/// Tells `watch` that the file `before` was is in place as `name` in `to`, when it is.
void tell_placed(const FolderFd& to, const std::string& name, const std::optional<PlacedFile>& before,
                 const MoveWatch& watch) {
  if (!watch.placed || !before) return;
  if (auto now = file_in(to, name, before->path); now && now->id == before->id) watch.placed(*now);
}

/// The files below the folder `dir` (at `rel`), as they are: what a whole folder moved in brings.
void files_below(const FolderFd& dir, const fs::path& rel, std::map<fs::path, PlacedFile>& out) {
  for (const auto& name : sorted_names(dir)) {
    if (auto sub = dir.child(name)) {
      files_below(*sub, rel / name, out);
    } else if (auto file = file_in(dir, name, rel / name)) {
      out.emplace(rel / name, std::move(*file));
    }
  }
}

/// Tells `watch` of the folder `dir`, just moved in whole at `rel`, and of every folder and file
/// below it, read through it: the files still those `before` names.
void tell_moved_in(const FolderFd& dir, const fs::path& rel, const std::map<fs::path, PlacedFile>& before,
                   const MoveWatch& watch) {
  if (auto id = dir.made_id(); id && watch.made) watch.made(rel, *id);
  for (const auto& name : sorted_names(dir)) {
    if (auto sub = dir.child(name)) {
      tell_moved_in(*sub, rel / name, before, watch);
    } else if (auto was = before.find(rel / name); was != before.end()) {
      tell_placed(dir, name, was->second, watch);
    }
  }
}

/// Sends the entry `name` that came out of `to` into `from` by an exchange back where it was:
/// swapped only with the very file the exchange put there (`ours`), or put back where the name
/// is free again. Where another took the name meanwhile, it stays in `from`, told as stranded.
void put_back(const FolderFd& from, const FolderFd& to, const std::string& name, const fs::path& rel,
              const std::optional<base::file::MadeId>& ours, const MoveWatch& watch) {
  const auto there = to.made_id(name);
  if (watch.returning) watch.returning(rel);
  int err = EEXIST;
  if (!there) {
    err = from.rename(name, to, name, RENAME_NOREPLACE);
  } else if (ours && there->entry == ours->entry) {
    err = from.rename(name, to, name, RENAME_EXCHANGE);
    if (err == ENOENT) err = from.rename(name, to, name, RENAME_NOREPLACE);  // the name free again
    // What came back must be the download's own file: a save that took the name just before
    // goes back to it, and the one it took it from stays.
    const auto back = err == 0 ? from.made_id(name) : std::nullopt;
    if (back && back->entry != ours->entry) {
      from.rename(name, to, name, RENAME_EXCHANGE);
      err = EEXIST;
    }
  }
  if (err != 0 && watch.stranded) watch.stranded(rel);
}

class Mover {
 public:
  Mover(const fs::path& shown, const MoveOptions& options) : shown_(shown), options_(options) {}

  void move_tree(const FolderFd& from, const FolderFd& dest, const fs::path& rel) {
    for (const auto& name : sorted_names(from)) {
      const fs::path item = rel / name;
      const auto own = from.entry(name);
      if (!own) continue;
      const auto there = dest.entry(name);
      if (S_ISDIR(own->st_mode)) {
        move_folder(from, dest, name, item, there.has_value());
      } else if (options_.left && options_.left->count(item) != 0) {
        continue;  // the file there stays as it is
      } else if (there && S_ISDIR(there->st_mode)) {
        refused_.push_back({item.string(), "a folder of that name is already there"});
      } else if (!options_.replaceable) {
        // Replaces a file, or a link itself.
        const auto before = file_in(from, name, item);
        if (before && options_.watch.placing) options_.watch.placing(*before);
        if (const int err = from.rename(name, dest, name, 0); err != 0) cannot_move(name, shown_ / rel, err);
        tell_placed(dest, name, before, options_.watch);
      } else if (!place_file(from, dest, shown_ / rel, name, item, *options_.replaceable, options_.watch)) {
        refused_.push_back({item.string(), "a file in the folder is in its way"});
      }
    }
  }

  std::vector<RefusedEntry> refused() { return std::move(refused_); }

 private:
  void move_folder(const FolderFd& from, const FolderFd& dest, const std::string& name, const fs::path& item,
                   bool there) {
    auto sub = from.child(name);
    if (!sub) return;  // ours, in a folder of our own: gone only if it was never there
    if (!there) {
      // Told before the move, read after it through the folder moved, wherever it is by then.
      std::map<fs::path, PlacedFile> before;
      files_below(*sub, item, before);
      if (options_.watch.placing) {
        for (const auto& [rel, file] : before) options_.watch.placing(file);
      }
      const int err = from.rename(name, dest, name, RENAME_NOREPLACE);
      if (err == 0) return tell_moved_in(*sub, item, before, options_.watch);
      if (err != EEXIST) cannot_move(name, shown_ / item.parent_path(), err);
    }
    const auto now = dest.entry(name);
    if (now && S_ISDIR(now->st_mode)) {
      // Entered by its descriptor: a folder swapped for a link since is not followed.
      if (auto inside = dest.child(name)) return move_tree(*sub, *inside, item);
    }
    refuse_all(*sub, item,
               now && S_ISLNK(now->st_mode) ? "a link in the folder is in its way" : "a file in the folder is in its way",
               refused_);
  }

  fs::path shown_;
  const MoveOptions& options_;
  std::vector<RefusedEntry> refused_;
};

}  // namespace

bool place_file(const FolderFd& from, const FolderFd& to, const fs::path& to_path, const std::string& name,
                const fs::path& rel, const Replaceable& replaceable, const MoveWatch& watch) {
  // The download's file as it is before the move: told first, so that a kill right after the
  // move leaves it known. Its id is the one read with it, through the same descriptor.
  const auto before = file_in(from, name, rel);
  const auto ours = before ? base::file::made_id_from_text(before->id) : from.made_id(name);
  if (before && watch.placing) watch.placing(*before);
  const auto proven = replaceable.find(rel);
  if (proven == replaceable.end()) {
    const int err = from.rename(name, to, name, RENAME_NOREPLACE);
    if (err == EEXIST) return false;
    if (err != 0) cannot_move(name, to_path, err);
    tell_placed(to, name, before, watch);
    return true;
  }
  if (watch.coming) watch.coming(rel, proven->second);
  int err = from.rename(name, to, name, RENAME_EXCHANGE);
  const bool exchanged = err == 0;
  if (err == ENOENT) err = from.rename(name, to, name, RENAME_NOREPLACE);  // gone meanwhile
  if (err == EEXIST) return false;
  if (err != 0) cannot_move(name, to_path, err);
  if (watch.exchanged) watch.exchanged(rel);
  // What came out is looked at where it came out, in the folder held.
  if (exchanged && from.entry(name)) {
    // Its id and its bytes read through one descriptor: the same file.
    const auto out = file_in(from, name, rel);
    const auto out_id = out ? base::file::made_id_from_text(out->id) : std::nullopt;
    const base::file::FileBytes& bytes = proven->second.bytes;
    if (!out_id || !proven->second.id.proves(*out_id) || out->size != bytes.size || out->mtime_ns != bytes.mtime_ns) {
      // Another file came in its place after it was proven, or it was written in place: it
      // goes back where it was, in the very folder it came from.
      put_back(from, to, name, rel, ours, watch);
      return false;
    }
  }
  tell_placed(to, name, before, watch);
  return true;
}

NewFolders::NewFolders(const fs::path& dir) {
  std::error_code ec;
  for (fs::path p = dir; !p.empty(); p = p.parent_path()) {
    if (fs::symlink_status(p, ec).type() != fs::file_type::not_found) break;
    made_.push_back(p);
    if (p == p.parent_path()) break;
  }
  try {
    base::file::make_dirs(dir);
  } catch (const base::OsError&) {
    remove_made();  // the parents made before the failure (a full disk, say) go again
    throw;
  }
}

NewFolders::~NewFolders() { remove_made(); }

std::vector<std::string> NewFolders::made_names() const {
  std::vector<std::string> names;
  for (std::size_t up = 0; up < made_.size(); ++up) names.push_back(state::downloads::folder_level_name(up));
  return names;
}

std::vector<MadeFolder> NewFolders::made_folders(const FolderFd& dir) const {
  std::vector<MadeFolder> out;
  std::optional<FolderFd> up;
  const FolderFd* at = &dir;
  for (const auto& name : made_names()) {
    if (name != ".") {
      up = at->parent();
      if (!up) break;
      at = &*up;
    }
    const auto id = at->made_id();
    if (!id) break;
    out.push_back({name, base::file::made_id_text(*id)});
  }
  return out;
}

void NewFolders::remove_made() noexcept {
  for (const auto& p : made_) {
    std::error_code ec;
    // Not empty: its parents are not empty either. One never made (the making failed part-way
    // down) is no such reason.
    if (!fs::remove(p, ec) && ec) break;
  }
}

std::vector<RefusedEntry> move_into(const FolderFd& from, const FolderFd& dest, const fs::path& dest_path,
                                    const MoveOptions& options) {
  Mover mover(dest_path, options);
  mover.move_tree(from, dest, {});
  return mover.refused();
}

std::optional<InTheWay> in_the_way(const FolderFd& dir, const fs::path& dest, const fs::path& rel) {
  fs::path at = dest;
  std::optional<FolderFd> below;
  const FolderFd* in = &dir;
  for (auto part = rel.begin(); part != rel.end(); ++part) {
    const std::string name = part->string();
    at /= *part;
    const auto seen = in->entry(name);
    if (!seen) return std::nullopt;
    const bool last = std::next(part) == rel.end();
    if (last) {
      if (S_ISDIR(seen->st_mode)) return InTheWay{at, false, std::nullopt};
      return InTheWay{at, true, state::downloads::placed_file_in(in->get(), name, rel.string())};
    }
    // Never moved through: anything but a folder, or one swapped for something else meanwhile.
    below = S_ISDIR(seen->st_mode) ? in->child(name) : std::nullopt;
    if (!below) return InTheWay{at, false, std::nullopt};
    in = &*below;
  }
  return std::nullopt;
}

}  // namespace service::datasets::detail
