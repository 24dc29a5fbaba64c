// What an upload of a folder sends, and the two folder uploads (a new dataset, a new version)
// that read the folder's dataset-metadata.json the way Kaggle's own tools do.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "kaggle/client.h"

namespace service::datasets {

/// An entry of the folder that is not sent, and why.
struct SkippedEntry {
  std::string name;  ///< relative to the folder ("images/link.png")
  std::string reason;
};

struct FolderFiles {
  std::vector<kaggle::UploadFile> files;
  std::vector<SkippedEntry> skipped;
  /// Entries sent though named like tovrin's temp files or scratch folders: no record shows
  /// tovrin left them, so they are the user's (relative to the folder).
  std::vector<std::string> temp_named;
};

/// Removes what the record of what tovrin made proves it left in `folder`, at any depth: the
/// temp files and scratch folders of writes and downloads that were killed. Returns those a
/// live process still holds there. Nothing goes on its name alone.
std::vector<std::filesystem::path> take_leftovers(const std::filesystem::path& folder);

/// Creates a dataset from `folder` and its dataset-metadata.json ("id" "owner/slug", "title",
/// one license). What the record proves tovrin left in the folder goes first (take_leftovers);
/// what a live process of tovrin still makes there, and the files `withheld` (absolute), are
/// not sent. Skipped entries are reported as warnings, and entries named like tovrin's own in
/// one warning. Throws when the description is missing or malformed, when a file cannot be sent,
/// or when Kaggle refuses (kaggle::Rejected).
kaggle::DatasetCreateResponse dataset_create_new(kaggle::Client& client, const std::filesystem::path& folder,
                                                  bool is_public, const std::vector<std::filesystem::path>& withheld = {});

/// Adds a version to the dataset named by the folder's dataset-metadata.json; the folder as
/// for dataset_create_new.
kaggle::DatasetCreateResponse dataset_create_version(kaggle::Client& client, const std::filesystem::path& folder,
                                                      const std::string& version_notes, bool delete_old_versions,
                                                      const std::vector<std::filesystem::path>& withheld = {});

}  // namespace service::datasets
