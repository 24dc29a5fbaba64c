// Putting a downloaded dataset into its folder only once it is whole: the archive is unpacked
// into a scratch folder first and its files moved in afterwards, so that a cut download or a
// damaged archive leaves the folder as it was.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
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

 private:
  void remove_made() noexcept;

  std::vector<fs::path> made_;  ///< deepest first
};

/// The files in `dest` a download may replace, by relative name, each with the id it had when
/// it was proven replaceable.
using Replaceable = std::map<fs::path, base::file::MadeId>;

/// Puts the file `from` at `to` (`rel` below the folder `replaceable` speaks of): in the place
/// of what is there only when `replaceable` names it and it is still that entry once swapped
/// out; otherwise the entry there is swapped back, and false is returned. A file that could not
/// be swapped back is never left to be deleted: that fails the move (base::OsError).
bool place_file(const fs::path& from, const fs::path& to, const fs::path& rel, const Replaceable& replaceable);

/// Moves every entry below `from` into `dest` under the same relative name: a file replaces a
/// file or a link of that name (the link itself, never what it points to); a folder is merged
/// into a folder of that name. Nothing is moved onto or through a link in `dest`, nor where a
/// file and a folder meet: such entries stay behind and are listed (their files, by relative
/// name). With `replaceable`, only the entries it names are replaced, each swapped with the new
/// file and swapped back when it proves to be another by then; nothing else in `dest` is
/// written over. Throws base::OsError when a move fails.
std::vector<kaggle::archive::RefusedEntry> move_into(const fs::path& from, const fs::path& dest,
                                                     const Replaceable* replaceable = nullptr);

/// The entry at `rel` below `dest` that a file moved there would replace: a file or a link
/// reached through real folders; nothing when there is none.
std::optional<fs::path> in_the_way(const fs::path& dest, const fs::path& rel);

}  // namespace service::datasets::detail
