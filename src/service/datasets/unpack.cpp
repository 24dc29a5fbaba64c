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

/// Adds `rel`, the folder just moved in and open as `dir`, and every folder below it to `made`.
void note_made(const FolderFd& dir, const fs::path& rel, std::vector<fs::path>& made) {
  made.push_back(rel);
  for (const auto& name : sorted_names(dir)) {
    if (auto sub = dir.child(name)) note_made(*sub, rel / name, made);
  }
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
        if (const int err = from.rename(name, dest, name, 0); err != 0) cannot_move(name, shown_ / rel, err);
      } else if (!place_file(from, dest, shown_ / rel, name, item, *options_.replaceable, options_.exchanged)) {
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
      const int err = from.rename(name, dest, name, RENAME_NOREPLACE);
      if (err == 0) {
        if (options_.made) {
          if (auto moved = dest.child(name)) note_made(*moved, item, *options_.made);
        }
        return;
      }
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
                const fs::path& rel, const Replaceable& replaceable, const Exchanged& exchanged) {
  const auto proven = replaceable.find(rel);
  if (proven == replaceable.end()) {
    const int err = from.rename(name, to, name, RENAME_NOREPLACE);
    if (err == EEXIST) return false;
    if (err != 0) cannot_move(name, to_path, err);
    return true;
  }
  int err = from.rename(name, to, name, RENAME_EXCHANGE);
  if (err == ENOENT) err = from.rename(name, to, name, RENAME_NOREPLACE);  // gone meanwhile
  if (err == EEXIST) return false;
  if (err != 0) cannot_move(name, to_path, err);
  if (exchanged) exchanged(rel);
  // What came out is looked at where it came out, in the folder held.
  if (!from.entry(name)) return true;
  const auto out = from.made_id(name);
  if (out && proven->second.proves(*out)) return true;
  // Another file came in its place after it was proven: it goes back where it was, in the very
  // folder it came from.
  if (const int back = from.rename(name, to, name, RENAME_EXCHANGE); back != 0) {
    throw base::OsError("Cannot put back " + (to_path / name).string() + ": " + std::strerror(back), back);
  }
  return false;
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
  fs::path up = ".";
  for (std::size_t i = 0; i < made_.size(); ++i) {
    names.push_back(up.string());
    up = i == 0 ? fs::path("..") : up / "..";
  }
  return names;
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
