// Uploading a local folder to Kaggle as a private dataset, new or as a new version, and the
// count of what the folder holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "kaggle/client.h"
#include "state/identity.h"

namespace service::datasets {

/// How subfolders travel: each one as a zip archive (Kaggle unpacks them afterwards).
inline constexpr std::string_view DIR_MODE = "zip";

/// The version note when the caller gives none.
inline constexpr std::string_view DEFAULT_VERSION_NOTE = "Updated via tovrin";
static_assert(DEFAULT_VERSION_NOTE.ends_with(state::identity::APP_NAME));

/// What a folder holds before it is uploaded.
struct FolderCensus {
  std::int64_t files = 0;         ///< regular files at any depth
  std::vector<std::string> dirs;  ///< names of the top-level subfolders, sorted by code point
  std::int64_t bytes = 0;         ///< total size of the counted files

  bool operator==(const FolderCensus&) const = default;
};

/// {"files", "dirs", "bytes"}, in this order.
base::Json to_json(const FolderCensus& census);

/// Counts the folder without reading any file's content: every entry at any depth (hidden ones
/// included, linked folders not entered, anything named dataset-metadata.json left out).
/// Throws base::OsError when the folder cannot be read.
FolderCensus dataset_census(const std::filesystem::path& local_path);

struct UploadOptions {
  /// The dataset's title; the cleaned slug when absent or empty.
  std::optional<std::string> title;
  /// A new version of an existing dataset instead of a new dataset.
  bool update = false;
  std::string version_note{DEFAULT_VERSION_NOTE};
  /// Files of the folder never sent (absolute): tovrin's own, such as a notebook's undo copy.
  std::vector<std::filesystem::path> withheld;
};

/// The slug as Kaggle gets it: lower-cased (full Unicode), blanks and "_" turned into "-".
std::string clean_slug(std::string_view slug);

/// The fewest and most characters Kaggle takes in a new dataset's slug and title.
inline constexpr std::size_t NAME_MIN_CHARS = 6;
inline constexpr std::size_t NAME_MAX_CHARS = 50;

/// Whether Kaggle takes `slug`: lower-case ASCII letters, digits and "-", and for a new dataset
/// NAME_MIN_CHARS to NAME_MAX_CHARS of them. A version goes to a dataset Kaggle already holds,
/// and it holds older ones with shorter slugs, so no length is asked of it.
bool kaggle_takes_slug(std::string_view slug, bool new_dataset);

/// Whether Kaggle takes `title` for a new dataset: NAME_MIN_CHARS to NAME_MAX_CHARS characters.
bool kaggle_takes_title(std::string_view title);

/// "<user>/<slug>" when the signed-in user already has a dataset there, else nothing. Asks as
/// Kaggle's own client does, with the status request: an answer means taken, an HTTP error
/// means free (the creation itself still refuses a slug in use). A refused sign-in (401, 403)
/// and a failure to reach Kaggle pass through: they say nothing about the slug.
std::optional<std::string> dataset_in_use(std::string_view slug);

/// Uploads the folder as a private dataset of the signed-in user (or, with `update`, a new
/// version of it) and returns its ref, "<user>/<cleaned slug>". Files go as they are and each
/// top-level subfolder as a zip archive; files reached through links that leave the folder and
/// any kaggle.json stay behind (each one reported as a warning). A generated
/// dataset-metadata.json sits in the folder for the length of the upload; what was there
/// before is put back however the upload ends. A refused upload (an error in Kaggle's answer,
/// a file that did not arrive) throws, and nothing counts as uploaded.
std::string upload_local_dataset(const std::filesystem::path& local_path, std::string_view slug,
                                 const UploadOptions& options = {});

namespace detail {

std::string upload_local_dataset(kaggle::Client& client, const std::filesystem::path& local_path,
                                 std::string_view slug, const UploadOptions& options);
std::optional<std::string> dataset_in_use(kaggle::Client& client, std::string_view slug);

}  // namespace detail

}  // namespace service::datasets
