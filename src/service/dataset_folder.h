// What an upload of a folder sends, and the two folder uploads (a new dataset, a new version)
// that read the folder's dataset-metadata.json the way Kaggle's own tools do.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "kaggle/client.h"

namespace api {

/// An entry of the folder that is not sent, and why.
struct SkippedEntry {
  std::string name;  ///< relative to the folder ("images/link.png")
  std::string reason;
};

struct FolderFiles {
  std::vector<kaggle::UploadFile> files;
  std::vector<SkippedEntry> skipped;
};

/// The uploads for `folder`: each top-level file as it is, each top-level subfolder as
/// "<name>.zip" written into `scratch` (a private folder the caller removes). Description files
/// (dataset-metadata.json and its kin) are left out silently; files reached through links that
/// leave the folder, broken links, special files and anything named kaggle.json are left out
/// and listed in `skipped`.
FolderFiles _folder_files(const std::filesystem::path& folder, const std::filesystem::path& scratch);

/// Creates a dataset from `folder` and its dataset-metadata.json ("id" "owner/slug", "title",
/// one license). Skipped entries are reported as warnings. Throws when the description is
/// missing or malformed, when a file cannot be sent, or when Kaggle refuses (kaggle::Rejected).
kaggle::DatasetCreateResponse _dataset_create_new(kaggle::Client& client, const std::filesystem::path& folder,
                                                  bool is_public);

/// Adds a version to the dataset named by the folder's dataset-metadata.json.
kaggle::DatasetCreateResponse _dataset_create_version(kaggle::Client& client, const std::filesystem::path& folder,
                                                      const std::string& version_notes, bool delete_old_versions);

}  // namespace api
