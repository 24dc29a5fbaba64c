// Putting a downloaded dataset into its folder only once it is whole: the archive is unpacked
// into a scratch folder first and its files moved in afterwards, so that a cut download or a
// damaged archive leaves the folder as it was. The files are looked at and moved through the
// folders held open on the way, never through a path looked up again.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/file_lock.h"
#include "base/folder_fd.h"
#include "kaggle/archive.h"
#include "state/download_files.h"

namespace service::datasets::detail {

namespace fs = std::filesystem;

/// A folder a download made: its name relative to the download's folder ("." for the folder
/// itself, ".." for its parent, "sub" for one below) and its id (base::file::made_id_text) as made.
struct MadeFolder {
  std::string name;
  std::string id;
};

/// Creates a folder with its missing parents and, unless keep() is called, removes again the
/// ones it created, deepest first and only while they are empty.
class NewFolders {
 public:
  /// Throws base::OsError when the folder cannot be created.
  explicit NewFolders(const fs::path& dir);
  ~NewFolders();
  NewFolders(const NewFolders&) = delete;
  NewFolders& operator=(const NewFolders&) = delete;

  void keep() { made_.clear(); }
  /// The folders created here (made_names) with their ids, read from `dir` (the folder, held
  /// open) and the folders it is in, each reached from the one below it, never through a link:
  /// the folders as made.
  std::vector<MadeFolder> made_folders(const base::file::FolderFd& dir) const;

 private:
  /// The folders created here, by their names relative to the folder: "." for the folder
  /// itself, ".." for its parent, "../.." for the one above, and so on.
  std::vector<std::string> made_names() const;
  void remove_made() noexcept;

  std::vector<fs::path> made_;  ///< deepest first
};

/// A file in `dest` proven replaceable: its id and its bytes as the proof read them.
struct ProvenFile {
  base::file::MadeId id;
  base::file::FileBytes bytes;
};

/// The files in `dest` a download may replace, by relative name (held by the caller, as long as
/// this is), each as it was when it was proven replaceable.
using Replaceable = std::unordered_map<std::string_view, ProvenFile>;

/// The download's files as they landed in the folder moved from, each read through the
/// descriptor that wrote it, sorted by relative name: what a move tells of them without looking
/// at them again.
using Landed = std::vector<state::downloads::PlacedFile>;

/// The folders extraction made, each by its id as read through the descriptor that made it.
class MadeFolders {
 public:
  void add(const base::file::MadeId& id) { ids_[{id.entry.dev, id.entry.ino}] = id; }
  /// Whether `now` is one of them: the same device and inode, and each mark both have the same.
  bool has(const base::file::MadeId& now) const;

 private:
  std::map<std::pair<dev_t, ino_t>, base::file::MadeId> ids_;
};

/// Called between the exchange of a file with the one in its way and the check of what came
/// out, with the file's name below the download's folder (a seam for tests of races).
using Exchanged = std::function<void(const fs::path& rel)>;

/// What a move tells as it puts the download's files in place; each may be left empty.
struct MoveWatch {
  /// A file about to be moved in, as it is before the move (its name below the folder in `path`).
  std::function<void(const state::downloads::PlacedFile& file)> placing;
  /// A file put in place, as it is there, read through the folder it is in.
  std::function<void(const state::downloads::PlacedFile& file)> placed;
  /// The file `proven` is about to leave `rel` in the folder for the same place in the folder
  /// moved from: the file a download's file replaces.
  std::function<void(const fs::path& rel, const ProvenFile& proven)> coming;
  /// A folder moved in whole, at `rel`, with its id.
  std::function<void(const fs::path& rel, const base::file::MadeId& id)> made;
  /// A file that was in the way at `rel`, taken out by the exchange, could not be put back (the
  /// name was taken again meanwhile): it stays at `rel` in the folder moved from.
  std::function<void(const fs::path& rel)> stranded;
  /// Something not the download's at `rel` that came into one of its folders after the folder
  /// was looked at, and moved in with it: never told as placed nor made.
  std::function<void(const fs::path& rel)> came_along;
  Exchanged exchanged;
  /// Called as a file that came out goes back, between the look at its name and the exchange
  /// (a seam for tests of races).
  Exchanged returning;
  /// Called once a batch of files has been told (placing, coming) and before any of them
  /// moves: what was told must be written by the time it returns.
  std::function<void()> settle;
};

/// Puts the entry `name` of `from` at `name` in `to` (the folder at `to_path`, `rel` below the
/// folder `replaceable` speaks of): in the place of what is there only when `replaceable` names
/// it and it is still that entry, its bytes as proven, once swapped out (a file written in place
/// keeps its id); otherwise the entry that came out goes back,
/// and false is returned. The exchange, its check and the way back are done on the two folders
/// held: the way back swaps only with the very file this put there, and puts the entry back
/// where the name is free again; where the name was taken again meanwhile, the entry stays in
/// `from` (told to `watch.stranded`), never to be deleted with it.
bool place_file(const base::file::FolderFd& from, const base::file::FolderFd& to, const fs::path& to_path,
                const std::string& name, const fs::path& rel, const Replaceable& replaceable, const MoveWatch& watch = {});

struct MoveOptions {
  /// When given, only the entries it names are replaced, each swapped with the new file and
  /// swapped back when it proves to be another by then; nothing else in `dest` is written over.
  const Replaceable* replaceable = nullptr;
  /// Files of `dest` (by relative name) left as they are: the download's file is not moved.
  const std::unordered_set<std::string>* left = nullptr;
  /// The files as they landed (each one's id is taken as it moves): only those move, each while
  /// it is still the file that landed; anything else in `from` stays there. Without it, every
  /// file moves, read where it stands before its move.
  Landed* landed = nullptr;
  /// With `landed`, the folders that may move: those the extraction made. Any other folder in
  /// `from` stays there with all it holds; one of them inside a folder keeps that folder from
  /// moving whole.
  const MadeFolders* folders = nullptr;
  MoveWatch watch;
};

/// Moves every entry of the folder `from` into the folder `dest` (at `dest_path`, which failures
/// name) under the same relative name, files a batch at a time (told, settled, then moved):
/// a file replaces a file or a link of that name (the link itself, never what it points to); a
/// folder is merged into a folder of that name. Nothing is moved onto or through a link in
/// `dest`, nor where a file and a folder meet: such entries stay behind and are listed (their
/// files, by relative name). Each folder of `dest` is entered by its descriptor, a link never
/// followed. Throws base::OsError when a move fails.
std::vector<kaggle::archive::RefusedEntry> move_into(const base::file::FolderFd& from,
                                                     const base::file::FolderFd& dest, const fs::path& dest_path,
                                                     const MoveOptions& options = {});

/// An entry of a download's folder in the way of one of its files.
struct InTheWay {
  fs::path path;
  /// A file or a link at the file's own place, which a file proven replaceable may replace;
  /// otherwise a folder there, or no real folder where one of the file's folders goes, which
  /// nothing replaces.
  bool file = false;
  /// The regular file there as it is, read through the folder it is in; nothing for anything else.
  std::optional<state::downloads::PlacedFile> now;
};

/// What stands below a download's folder (open as `dir`, at `dest`) in the way of its files:
/// looked at through the folders on the way, each opened once inside the one above it without
/// following a link, and held while the files in it are looked at.
class Way {
 public:
  Way(const base::file::FolderFd& dir, fs::path dest) : dir_(dir), dest_(std::move(dest)) {}
  /// The entry in the way of a file moved to `rel`; nothing when there is none.
  std::optional<InTheWay> of(const fs::path& rel);

 private:
  /// A folder below: held, or nothing there (none is in the way), or something else in the way.
  struct Below {
    std::optional<base::file::FolderFd> folder;
    bool missing = false;
  };
  const Below& below(const std::vector<std::string>& parts, std::size_t count);

  const base::file::FolderFd& dir_;
  fs::path dest_;
  std::map<std::string, Below> held_;
};

}  // namespace service::datasets::detail
