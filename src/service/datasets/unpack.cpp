#include "service/datasets/unpack.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <string_view>
#include <system_error>

#include "base/error.h"
#include "base/file.h"
#include "base/made_record.h"
#include "state/download_files.h"

namespace service::datasets::detail {

namespace {

using base::file::FolderFd;
using kaggle::archive::RefusedEntry;
using state::downloads::PlacedFile;

/// Files told and settled at once before they move: one write of the journal and of the scratch
/// folder's record for each batch, whatever the number of files.
constexpr std::size_t BATCH = 256;

[[noreturn]] void cannot_move(const std::string& name, const fs::path& into, int err) {
  throw base::OsError("Cannot move " + name + " into " + into.string() + ": " + std::strerror(err), err);
}

/// Whether the folder at `rel` lies deeper than extraction makes any: no walk goes below it, so
/// that none holds more folders open than that bound, whatever was put in the scratch folder.
bool too_deep(std::string_view rel) {
  return !rel.empty() && static_cast<std::size_t>(std::count(rel.begin(), rel.end(), '/')) >= kaggle::archive::DEEPEST;
}

/// Every file below the folder `dir` as a refused entry under `rel`; the folder itself when it
/// holds none.
void refuse_all(const FolderFd& dir, const fs::path& rel, const std::string& reason, std::vector<RefusedEntry>& out) {
  if (too_deep(rel.native())) return out.push_back({rel.string() + "/", reason});
  const size_t before = out.size();
  for (const auto& listed : dir.listing()) {
    const auto seen = dir.entry(listed.name);
    auto sub = seen && S_ISDIR(seen->st_mode) ? dir.child(listed.name) : std::nullopt;
    if (sub) {
      refuse_all(*sub, rel / listed.name, reason, out);
    } else {
      out.push_back({(rel / listed.name).string(), reason});
    }
  }
  if (out.size() == before) out.push_back({rel.string() + "/", reason});
}

/// The file `name` of `dir` as a record names it under `rel`; nothing for anything but a file.
std::optional<PlacedFile> file_in(const FolderFd& dir, const std::string& name, const std::string& rel) {
  return state::downloads::placed_file_in(dir.get(), name, rel);
}

/// `name` below the relative name `rel` ("" for the folder itself).
std::string below(const std::string& rel, const std::string& name) { return rel.empty() ? name : rel + "/" + name; }

/// A file of the folder moved from, about to move: as it was before the move, and its id.
struct Landing {
  std::string name;
  std::string rel;
  std::optional<PlacedFile> before;
  std::optional<base::file::MadeId> ours;
  bool landed = false;  ///< `before` is the file as it landed, not as it was found
};

/// Where `landed` holds the file at `rel`; its end when nowhere.
Landed::iterator landed_at(Landed& landed, const std::string& rel) {
  const auto at = std::lower_bound(landed.begin(), landed.end(), rel,
                                   [](const PlacedFile& f, const std::string& path) { return f.path < path; });
  return at != landed.end() && at->path == rel ? at : landed.end();
}

/// The file `name` of `from` at `rel`: as it landed, when `landed` names it (its id is taken
/// from there: a file moves once), else as it is now.
Landing landing(const FolderFd& from, const std::string& name, const std::string& rel, Landed* landed) {
  Landing out{name, rel, std::nullopt, std::nullopt};
  if (landed) {
    if (const auto at = landed_at(*landed, rel); at != landed->end() && !at->id.empty()) {
      out.before = PlacedFile{at->path, std::move(at->id), at->size, at->mtime_ns, at->ctime_ns};
      out.landed = true;
      at->id.clear();
    }
  }
  if (!out.before) out.before = file_in(from, name, rel);
  out.ours = out.before ? base::file::made_id_from_text(out.before->id) : from.made_id(name);
  return out;
}

/// Gives back to `landed` the ids `taken` took from it: those files move another way.
void give_back(Landed& landed, std::map<std::string, Landing>& taken) {
  for (auto& [rel, file] : taken) {
    if (!file.landed) continue;
    if (const auto at = landed_at(landed, rel); at != landed.end()) at->id = std::move(file.before->id);
  }
}

/// Whether `now` is the file `before` was, as `ours` names it: the same entry, its bytes as
/// they were.
bool is_as_before(const std::optional<base::file::SeenEntry>& now, const PlacedFile& before,
                  const base::file::MadeId& ours) {
  const auto same = [](const auto& made, const auto& seen) { return !made || !seen || made == seen; };
  return now && S_ISREG(now->mode) && now->id.entry == ours.entry && same(ours.birth, now->id.birth) &&
         now->size == before.size && now->mtime_ns == before.mtime_ns;
}

/// Whether the entry `file.name` of `from` is the very file the extraction wrote there: what
/// else stands at its name (put there by another, at a refused entry's name, say) is not the
/// download's, and stays where it is.
bool still_landed(const FolderFd& from, const Landing& file) {
  return file.landed && file.ours &&
         is_as_before(base::file::SeenEntry::in(from.get(), file.name.c_str()), *file.before, *file.ours);
}

/// Tells `watch` what a move of `file` needs told before it: the file as it is before the move
/// (a kill right after the move leaves it known), and, for one that replaces a proven file, that
/// file's coming into the folder moved from.
void tell_before(const Landing& file, const Replaceable* replaceable, const MoveWatch& watch) {
  if (file.before && watch.placing) watch.placing(*file.before);
  if (!replaceable || !watch.coming) return;
  if (const auto proven = replaceable->find(file.rel); proven != replaceable->end()) {
    watch.coming(fs::path(file.rel), proven->second);
  }
}

/// Tells `watch` that the file `before` was is in place, when `now` (looked at where it stands)
/// shows it is: the same entry, its bytes as they were. Its id is the one read through the
/// descriptor that made it, which every later proof reads again in full.
bool tell_seen(const std::optional<base::file::SeenEntry>& now, const PlacedFile& before,
               const base::file::MadeId& ours, const MoveWatch& watch) {
  if (!is_as_before(now, before, ours)) return false;
  PlacedFile placed = before;
  placed.ctime_ns = now->ctime_ns;
  watch.placed(placed);
  return true;
}

/// As tell_seen, the file looked at as `name` in `to`.
bool tell_placed(const FolderFd& to, const std::string& name, const std::optional<PlacedFile>& before,
                 const std::optional<base::file::MadeId>& ours, const MoveWatch& watch) {
  if (!watch.placed || !before || !ours) return true;
  return tell_seen(base::file::SeenEntry::in(to.get(), name.c_str()), *before, *ours, watch);
}

/// Sends what stands at `name` in `to`, just moved in from `from` and found not to be the file
/// that landed (swapped in between the last look and the move), back where it came from: by an
/// exchange when the move was one, so that what it took out returns to its name. Nothing is
/// deleted; it stays in the scratch folder, named as that closes.
void send_back(const FolderFd& from, const FolderFd& to, const std::string& name, bool exchanged) {
  if (!exchanged) {
    to.rename(name, from, name, RENAME_NOREPLACE);
    return;
  }
  // One side gone meanwhile: what is left goes back alone, where its name is free.
  if (to.rename(name, from, name, RENAME_EXCHANGE) == ENOENT && from.rename(name, to, name, RENAME_NOREPLACE) == ENOENT) {
    to.rename(name, from, name, RENAME_NOREPLACE);
  }
}

/// Whether the folder `dir` is one `folders` names as the extraction made it.
bool made_by_extraction(const FolderFd& dir, const MadeFolders* folders) {
  const auto id = folders ? dir.made_id() : std::nullopt;
  return id && folders->has(*id);
}

/// The files below the folder `dir` (at `rel`), as they are: what a whole folder moved in brings.
/// With `landed`, false when anything below is not a file as it landed there: such a folder
/// is not moved whole.
bool files_below(const FolderFd& dir, const std::string& rel, Landed* landed, const MadeFolders* folders,
                 std::map<std::string, Landing>& out) {
  if (too_deep(rel)) return true;
  bool all_landed = true;
  for (const auto& listed : dir.listing()) {
    const std::string item = below(rel, listed.name);
    if (auto sub = listed.type == DT_DIR || listed.type == DT_UNKNOWN ? dir.child(listed.name) : std::nullopt) {
      if (landed && !made_by_extraction(*sub, folders)) {
        all_landed = false;
      } else {
        all_landed = files_below(*sub, item, landed, folders, out) && all_landed;
      }
    } else if (auto file = landing(dir, listed.name, item, landed); landed && !still_landed(dir, file)) {
      all_landed = false;
      if (file.landed) out.emplace(item, std::move(file));  // its id goes back with the others
    } else if (file.before) {
      out.emplace(item, std::move(file));
    }
  }
  return all_landed;
}

/// What a folder moved in whole brought that is not the download's: with `folders`, anything
/// below it put there after it was looked at, told to `watch.came_along` and never as placed.
struct CameAlong {
  const MadeFolders* folders = nullptr;
  std::set<std::string> folders_seen;  ///< the folders told, not to be walked again

  void tell(const std::string& rel, const MoveWatch& watch) const {
    if (folders && watch.came_along) watch.came_along(fs::path(rel));
  }
};

/// Tells `watch` of the folder `dir`, just moved in whole at `rel`, and of every folder below it,
/// read through it.
void tell_made_in(const FolderFd& dir, const std::string& rel, const MoveWatch& watch, CameAlong& along) {
  const auto id = dir.made_id();
  if (along.folders && !(id && along.folders->has(*id))) {
    along.tell(rel, watch);
    along.folders_seen.insert(rel);
    return;
  }
  if (id && watch.made) watch.made(fs::path(rel), *id);
  if (too_deep(rel)) return;
  for (const auto& listed : dir.listing()) {
    if (listed.type != DT_DIR && listed.type != DT_UNKNOWN) continue;
    if (auto sub = dir.child(listed.name)) tell_made_in(*sub, below(rel, listed.name), watch, along);
  }
}

/// Tells `watch` of every file below the folder `dir`, just moved in whole at `rel`, read
/// through it: the files still those `before` names.
void tell_placed_in(const FolderFd& dir, const std::string& rel, const std::map<std::string, Landing>& before,
                    const MoveWatch& watch, const CameAlong& along) {
  if (too_deep(rel)) return;
  for (const auto& listed : dir.listing()) {
    const std::string item = below(rel, listed.name);
    if (auto sub = listed.type == DT_DIR || listed.type == DT_UNKNOWN ? dir.child(listed.name) : std::nullopt) {
      if (along.folders_seen.count(item) == 0) tell_placed_in(*sub, item, before, watch, along);
    } else if (auto was = before.find(item); was == before.end() ||
                                            !tell_placed(dir, listed.name, was->second.before, was->second.ours, watch)) {
      along.tell(item, watch);
    }
  }
}

/// Sends the entry `name` that came out of `to` into `from` by an exchange back where it was:
/// swapped only with the very file the exchange put there (`ours`), or put back where the name
/// is free again. Where another took the name meanwhile, it stays in `from`, told as stranded.
void put_back(const FolderFd& from, const FolderFd& to, const std::string& name, const std::string& rel,
              const std::optional<base::file::MadeId>& ours, const MoveWatch& watch) {
  const auto there = to.made_id(name);
  if (watch.returning) watch.returning(fs::path(rel));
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
  if (err != 0 && watch.stranded) watch.stranded(fs::path(rel));
}

/// Whether what came out of the exchange at `name` in `from` is the file `proven` names: its id
/// and its bytes read through one descriptor. When it is, and `take` (the exchange stands), it
/// goes at once, through that look: the scratch folder would take it as it closes anyway.
bool came_out_proven(const FolderFd& from, const std::string& name, const ProvenFile& proven, bool take) {
  const int fd = ::openat(from.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  const auto out = base::file::SeenEntry::of(fd);
  const bool ours = out && S_ISREG(out->mode) && proven.id.proves(out->id) && out->bytes() == proven.bytes;
  if (ours && take) from.remove(name, false);
  ::close(fd);
  return ours;
}

/// Moves `file` (told and settled) from `from` into `to`: in the place of what is there only
/// when `replaceable` names it and it is still that entry, its bytes as proven, once swapped
/// out; otherwise what came out goes back. False when the file did not go in.
bool move_in(const FolderFd& from, const FolderFd& to, const fs::path& to_path, const Landing& file,
             const Replaceable& replaceable, const MoveWatch& watch) {
  const std::string& name = file.name;
  const auto proven = replaceable.find(file.rel);
  if (proven == replaceable.end()) {
    const int err = from.rename(name, to, name, RENAME_NOREPLACE);
    if (err == EEXIST) return false;
    if (err != 0) cannot_move(name, to_path, err);
    if (!tell_placed(to, name, file.before, file.ours, watch) && file.landed) send_back(from, to, name, false);
    return true;
  }
  int err = from.rename(name, to, name, RENAME_EXCHANGE);
  const bool exchanged = err == 0;
  if (err == ENOENT) err = from.rename(name, to, name, RENAME_NOREPLACE);  // gone meanwhile
  if (err == EEXIST) return false;
  if (err != 0) cannot_move(name, to_path, err);
  if (watch.exchanged) watch.exchanged(fs::path(file.rel));
  // What went in is looked at before what came out may go: one swapped into the scratch folder
  // after its last look is not the download's.
  const bool look = watch.placed && file.before && file.ours;
  const auto now = look ? base::file::SeenEntry::in(to.get(), name.c_str()) : std::nullopt;
  const bool went_in = !look || !file.landed || is_as_before(now, *file.before, *file.ours);
  // What came out is looked at where it came out, in the folder held: another file came in
  // its place after it was proven, or it was written in place, and it goes back where it was,
  // in the very folder it came from.
  if (exchanged && from.entry(name) && !came_out_proven(from, name, proven->second, went_in)) {
    put_back(from, to, name, file.rel, file.ours, watch);
    return false;
  }
  // The file proven came out, and another went in: the exchange is undone.
  if (!went_in) {
    send_back(from, to, name, exchanged);
    return true;
  }
  if (look) tell_seen(now, *file.before, *file.ours, watch);
  return true;
}

class Mover {
 public:
  Mover(const fs::path& shown, const MoveOptions& options) : shown_(shown), options_(options) {}

  void move_tree(const FolderFd& from, const FolderFd& dest, const std::string& rel) {
    if (too_deep(rel)) return refused_.push_back({rel + "/", "it is nested too deep"});
    std::vector<Landing> batch;
    for (const auto& listed : from.listing()) {
      const std::string item = below(rel, listed.name);
      // The kind the listing gave, looked up only where the file system gave none.
      bool folder = listed.type == DT_DIR;
      if (listed.type == DT_UNKNOWN) {
        const auto own = from.entry(listed.name);
        if (!own) continue;
        folder = S_ISDIR(own->st_mode);
      }
      if (folder) {
        move_batch(from, dest, rel, batch);
        move_folder(from, dest, listed.name, rel, item);
      } else if (options_.left && options_.left->count(item) != 0) {
        continue;  // the file there stays as it is
      } else {
        batch.push_back(landing(from, listed.name, item, options_.landed));
        if (batch.size() == BATCH) move_batch(from, dest, rel, batch);
      }
    }
    move_batch(from, dest, rel, batch);
  }

  std::vector<RefusedEntry> refused() { return std::move(refused_); }

 private:
  /// Tells every file of `batch`, settles, then moves each in.
  void move_batch(const FolderFd& from, const FolderFd& dest, const std::string& rel, std::vector<Landing>& batch) {
    if (batch.empty()) return;
    for (const auto& file : batch) tell_before(file, options_.replaceable, options_.watch);
    if (options_.watch.settle) options_.watch.settle();
    for (const auto& file : batch) move_file(from, dest, rel, file);
    batch.clear();
  }

  void move_file(const FolderFd& from, const FolderFd& dest, const std::string& rel, const Landing& file) {
    const std::string& name = file.name;
    // Looked at last thing before it moves: what is not the download's stays where it is.
    if (options_.landed && !still_landed(from, file)) return;
    if (options_.replaceable) {
      if (!move_in(from, dest, shown_ / fs::path(rel), file, *options_.replaceable, options_.watch)) refuse(dest, file);
      return;
    }
    // Replaces a file, or a link itself; never a folder.
    int err = from.rename(name, dest, name, RENAME_NOREPLACE);
    if (err == EEXIST) {
      const auto there = dest.entry(name);
      if (there && S_ISDIR(there->st_mode)) return refuse(dest, file);
      err = from.rename(name, dest, name, 0);
    }
    if (err != 0) cannot_move(name, shown_ / fs::path(rel), err);
    if (!tell_placed(dest, name, file.before, file.ours, options_.watch) && file.landed) {
      send_back(from, dest, name, false);
    }
  }

  void refuse(const FolderFd& dest, const Landing& file) {
    const auto there = dest.entry(file.name);
    refused_.push_back({file.rel, there && S_ISDIR(there->st_mode) ? "a folder of that name is already there"
                                                                           : "a file in the folder is in its way"});
  }

  void move_folder(const FolderFd& from, const FolderFd& dest, const std::string& name, const std::string& rel,
                   const std::string& item) {
    auto sub = from.child(name);
    if (!sub) return;  // ours, in a folder of our own: gone only if it was never there
    // A folder the extraction did not make is not the download's: it stays, with what it holds.
    if (options_.landed && !made_by_extraction(*sub, options_.folders)) return;
    if (!dest.entry(name)) {
      // Told before the move, read after it through the folder moved, wherever it is by then.
      std::map<std::string, Landing> before;
      if (!files_below(*sub, item, options_.landed, options_.folders, before)) {
        // Something not the download's is in it: its files go one by one into a folder made
        // for them, and that stays behind.
        give_back(*options_.landed, before);
        make_folder(*sub, dest, name, item);
      } else {
        for (const auto& [rel, file] : before) tell_before(file, nullptr, options_.watch);
        if (options_.watch.settle) options_.watch.settle();
        const int err = from.rename(name, dest, name, RENAME_NOREPLACE);
        if (err == 0) {
          // The folders first, settled at once: a kill from here on leaves them known.
          CameAlong along{options_.landed ? options_.folders : nullptr, {}};
          tell_made_in(*sub, item, options_.watch, along);
          if (options_.watch.settle) options_.watch.settle();
          return tell_placed_in(*sub, item, before, options_.watch, along);
        }
        if (err != EEXIST) cannot_move(name, shown_ / fs::path(rel), err);
      }
    }
    const auto now = dest.entry(name);
    if (now && S_ISDIR(now->st_mode)) {
      // Entered by its descriptor: a folder swapped for a link since is not followed.
      if (auto inside = dest.child(name)) return move_tree(*sub, *inside, item);
    }
    refuse_all(*sub, fs::path(item),
               now && S_ISLNK(now->st_mode) ? "a link in the folder is in its way" : "a file in the folder is in its way",
               refused_);
  }

  /// Makes the folder `name` in `dest` for the files of `sub` (at `item`), as `sub` is made,
  /// and tells it as made.
  void make_folder(const FolderFd& sub, const FolderFd& dest, const std::string& name, const std::string& item) {
    struct stat st {};
    const mode_t mode = ::fstat(sub.get(), &st) == 0 ? st.st_mode & 07777 : 0700;
    if (::mkdirat(dest.get(), name.c_str(), mode) != 0) return;  // what took its name is looked at next
    const auto made = dest.child(name);
    const auto id = made ? made->made_id() : std::nullopt;
    if (id && options_.watch.made) options_.watch.made(fs::path(item), *id);
    if (options_.watch.settle) options_.watch.settle();
  }

  fs::path shown_;
  const MoveOptions& options_;
  std::vector<RefusedEntry> refused_;
};

}  // namespace

bool MadeFolders::has(const base::file::MadeId& now) const {
  const auto at = ids_.find({now.entry.dev, now.entry.ino});
  if (at == ids_.end()) return false;
  const auto same = [](const auto& made, const auto& seen) { return !made || !seen || made == seen; };
  return same(at->second.birth, now.birth) && same(at->second.generation, now.generation);
}

bool place_file(const FolderFd& from, const FolderFd& to, const fs::path& to_path, const std::string& name,
                const fs::path& rel, const Replaceable& replaceable, const MoveWatch& watch) {
  const Landing file = landing(from, name, rel.string(), nullptr);
  tell_before(file, &replaceable, watch);
  if (watch.settle) watch.settle();
  return move_in(from, to, to_path, file, replaceable, watch);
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
  mover.move_tree(from, dest, "");
  return mover.refused();
}

const Way::Below& Way::below(const std::vector<std::string>& parts, std::size_t count) {
  std::string key;
  for (std::size_t i = 0; i < count; ++i) key += (i ? "/" : "") + parts[i];
  if (auto it = held_.find(key); it != held_.end()) return it->second;
  Below found;
  const FolderFd* above = &dir_;
  if (count > 1) {
    const Below& up = below(parts, count - 1);
    if (!up.folder) return up;  // nothing there, or in the way: so is all below it
    above = &*up.folder;
  }
  // Never entered through anything but a folder, nor one swapped for something else meanwhile.
  const std::string& name = parts[count - 1];
  found.folder = above->child(name);
  if (!found.folder) found.missing = !above->entry(name);
  return held_.emplace(std::move(key), std::move(found)).first->second;
}

std::optional<InTheWay> Way::of(const fs::path& rel) {
  // Held while the files in them are looked at; past a bound, those held are let go (a download
  // of many folders looked at in turn).
  if (held_.size() >= 128) held_.clear();
  std::vector<std::string> parts;
  for (const auto& part : rel) parts.push_back(part.string());
  if (parts.empty()) return std::nullopt;
  fs::path at = dest_;
  const FolderFd* in = &dir_;
  if (parts.size() > 1) {
    const Below& folder = below(parts, parts.size() - 1);
    if (!folder.folder) {
      if (folder.missing) return std::nullopt;
      // The first folder on the way that is none.
      for (std::size_t count = 1; count < parts.size(); ++count) {
        at /= parts[count - 1];
        const Below& up = below(parts, count);
        if (!up.folder) return InTheWay{at, false, std::nullopt};
      }
    }
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) at /= parts[i];
    in = &*folder.folder;
  }
  const std::string& name = parts.back();
  at /= name;
  // One look through one descriptor: what it is, and for a file, what it holds.
  int fd = ::openat(in->get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) return std::nullopt;
  if (fd < 0) fd = ::openat(in->get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? std::nullopt : std::optional(InTheWay{at, true, std::nullopt});
  const auto seen = base::file::SeenEntry::of(fd);
  ::close(fd);
  if (!seen) return InTheWay{at, true, std::nullopt};
  if (S_ISDIR(seen->mode)) return InTheWay{at, false, std::nullopt};
  if (!S_ISREG(seen->mode)) return InTheWay{at, true, std::nullopt};
  return InTheWay{at, true, state::downloads::placed_file_of(rel.string(), *seen)};
}

}  // namespace service::datasets::detail
