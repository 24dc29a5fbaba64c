// Putting a downloaded dataset into its folder only once it is whole: the archive is unpacked
// into a scratch folder first and its files moved in afterwards, so that a cut download or a
// damaged archive leaves the folder as it was.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "base/file_lock.h"
#include "kaggle/archive.h"

namespace service::datasets::detail {

namespace fs = std::filesystem;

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
  /// Whether the folder itself was created here (it was not there before).
  bool made_folder() const { return made_folder_; }

 private:
  void remove_made() noexcept;

  std::vector<fs::path> made_;  ///< deepest first
  bool made_folder_ = false;
};

/// The files in `dest` a download may replace, by relative name, each with the id it had when
/// it was proven replaceable.
using Replaceable = std::map<fs::path, base::file::MadeId>;

/// Puts the file `from` at `to` (`rel` below the folder `replaceable` speaks of): in the place
/// of what is there only when `replaceable` names it and it is still that entry once swapped
/// out; otherwise the entry there is swapped back, and false is returned. A file that could not
/// be swapped back is never left to be deleted: that fails the move (base::OsError).
bool place_file(const fs::path& from, const fs::path& to, const fs::path& rel, const Replaceable& replaceable);

struct MoveOptions {
  /// When given, only the entries it names are replaced, each swapped with the new file and
  /// swapped back when it proves to be another by then; nothing else in `dest` is written over.
  const Replaceable* replaceable = nullptr;
  /// Files of `dest` (by relative name) left as they are: the download's file is not moved.
  const std::set<fs::path>* left = nullptr;
  /// When given, gets the folders the move created in `dest`, by relative name.
  std::vector<fs::path>* made = nullptr;
};

/// Moves every entry below `from` into `dest` under the same relative name: a file replaces a
/// file or a link of that name (the link itself, never what it points to); a folder is merged
/// into a folder of that name. Nothing is moved onto or through a link in `dest`, nor where a
/// file and a folder meet: such entries stay behind and are listed (their files, by relative
/// name). Throws base::OsError when a move fails.
std::vector<kaggle::archive::RefusedEntry> move_into(const fs::path& from, const fs::path& dest,
                                                     const MoveOptions& options = {});

/// An entry of a download's folder in the way of one of its files.
struct InTheWay {
  fs::path path;
  /// A file or a link at the file's own place, which a file proven replaceable may replace;
  /// otherwise a folder there, or no real folder where one of the file's folders goes, which
  /// nothing replaces.
  bool file = false;
};

/// The entry below `dest` in the way of a file moved to `rel` there; nothing when there is none.
std::optional<InTheWay> in_the_way(const fs::path& dest, const fs::path& rel);

}  // namespace service::datasets::detail
