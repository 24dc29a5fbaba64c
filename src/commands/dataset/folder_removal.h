// Deleting a downloaded dataset's folder: only a folder inside the datasets folder, and never
// one that holds something the user or the program lives in.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/folder_fd.h"
#include "state/download_files.h"

namespace commands::dataset {

/// Why `folder` may not be deleted, or nothing when it may. It must lie below the datasets
/// folder (not be it), and must neither be nor hold the home folder, the working folder, a
/// configured folder (outputs, datasets, notebooks) or the configuration or data folder, nor
/// hold a project (a folder with a kernel-metadata.json: the user's work).
/// Folders on the way are resolved; the last component is not, because a link there is
/// removed as a link.
std::optional<std::string> removal_refusal(const std::filesystem::path& folder);

/// What remove_placed left in a download's folder, sorted.
struct LeftInPlace {
  std::vector<std::filesystem::path> changed;  ///< recorded files that are no longer as they landed
  std::vector<std::filesystem::path> foreign;  ///< entries no record names, in the folders visited
  std::vector<std::filesystem::path> unread;   ///< folders visited that could not be read
  /// Recorded files not reached: a folder on their way could not be read. They are still the
  /// download's, for a later removal to take.
  std::vector<state::downloads::PlacedFile> unreached;
  std::size_t deleted = 0;  ///< files and folders deleted
};

/// Deletes, of the files `placed` a download put in `folder`, those still as they landed
/// (state::downloads::still_placed), reached through no link, and not in the folders `keep`;
/// then, deepest first, the folders left empty that the download created, as `made` names them
/// relative to `folder` ("." for `folder` itself, ".." for its parent and so on up), or without
/// `made` (an older record) those the deleted files were in and `folder`, but never one of
/// `stay`. A folder `made_ids` gives an id for goes only while it is that very folder; above
/// `folder`, only such a one goes, each reached from the one below it (never through a link),
/// so a folder of the user's that took a made one's place, or holds it now, stays. Only the folders the record's files are in and those `made` names, with the folders
/// on their way, are entered; what else stands in them is named, a folder among it as one entry,
/// and so is a folder that cannot be read. The download is walked through folder descriptors,
/// each file checked and deleted in the folder opened, so nothing outside it is deleted, whatever
/// is swapped for a link when; `checked`, when given, is called between a file's check and its
/// deletion. Everything else stays and is returned. A link at `folder` is no folder of the
/// download's: it stays, named. Throws base::OsError.
LeftInPlace remove_placed(const std::filesystem::path& folder, const std::vector<state::downloads::PlacedFile>& placed,
                          const std::vector<std::filesystem::path>& keep = {},
                          const std::vector<std::filesystem::path>& stay = {},
                          const std::function<void()>& checked = {},
                          const std::optional<std::vector<std::string>>& made = std::nullopt,
                          const std::map<std::string, std::string>& made_ids = {});

/// remove_placed in the folder held as `root`, named `folder` in what it says: the folder a caller
/// proved is the one it means, whatever its path leads to by now.
LeftInPlace remove_placed(const base::file::FolderFd& root, const std::filesystem::path& folder,
                          const std::vector<state::downloads::PlacedFile>& placed,
                          const std::vector<std::filesystem::path>& keep = {},
                          const std::vector<std::filesystem::path>& stay = {},
                          const std::function<void()>& checked = {},
                          const std::optional<std::vector<std::string>>& made = std::nullopt,
                          const std::map<std::string, std::string>& made_ids = {});

/// How a refusal names `folder` when it is one of the folders that must outlive any removal
/// ("the home folder", "the current folder"…); nothing when it is none of them.
std::optional<std::string> kept_as(const std::filesystem::path& folder);

/// The folders that must outlive any removal and exist now: the home, current, configured,
/// configuration and data folders.
std::vector<std::filesystem::path> folders_to_keep();

}  // namespace commands::dataset
