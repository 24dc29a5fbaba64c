// What an upload of a folder sends, and the two folder uploads (a new dataset, a new version)
// that read the folder's dataset-metadata.json the way Kaggle's own tools do.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "kaggle/client.h"

namespace service {

/// An entry of the folder that is not sent, and why.
struct SkippedEntry {
  std::string name;  ///< relative to the folder ("images/link.png")
  std::string reason;
};

struct FolderFiles {
  std::vector<kaggle::UploadFile> files;
  std::vector<SkippedEntry> skipped;
};

/// Creates a dataset from `folder` and its dataset-metadata.json ("id" "owner/slug", "title",
/// one license). Skipped entries are reported as warnings. Throws when the description is
/// missing or malformed, when a file cannot be sent, or when Kaggle refuses (kaggle::Rejected).
kaggle::DatasetCreateResponse dataset_create_new(kaggle::Client& client, const std::filesystem::path& folder,
                                                  bool is_public);

/// Adds a version to the dataset named by the folder's dataset-metadata.json.
kaggle::DatasetCreateResponse dataset_create_version(kaggle::Client& client, const std::filesystem::path& folder,
                                                      const std::string& version_notes, bool delete_old_versions);

}  // namespace service
