// Listing a dataset's files without downloading it, and downloading a dataset into a folder.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "kaggle/client.h"
#include "service/failures.h"
#include "state/download_files.h"

namespace service::datasets {

/// One file of a dataset as the dataset commands show it.
struct DatasetFileRow {
  std::string name;
  std::string size;  ///< fmt_size of its bytes

  bool operator==(const DatasetFileRow&) const = default;
};

/// {"name", "size"}, in this order.
base::Json to_json(const DatasetFileRow& row);

/// The listing stops after this many pages even if Kaggle keeps handing out tokens.
inline constexpr int DATASET_FILES_MAX_PAGES = 500;

/// A dataset's files as Kaggle listed them, each once.
struct DatasetFileListing {
  std::vector<DatasetFileRow> rows;
  /// Kaggle handed out a page token again, or a page of files already listed: the walk
  /// stopped there, as following it would only repeat pages.
  bool repeated = false;
};

/// Every file of the dataset `owner_slug`, following Kaggle's next-page tokens (at most 501
/// requests) until a token or a page repeats. A text that is no dataset reference is refused
/// before anything is asked (base::ValueError). When Kaggle answers with an error text the
/// command ends (service::ListingRefused, carrying `owner_slug` and the text). Other failures
/// pass through.
DatasetFileListing dataset_files(std::string_view owner_slug);

/// The start of the name of the scratch folder a download makes inside its destination (a
/// base::file::PrivateDir): never one of the dataset's files.
inline constexpr std::string_view DOWNLOAD_SCRATCH_PREFIX = ".tovrin-download-";

/// Whether `name`, an entry of a dataset's folder, is a download's scratch folder.
bool is_download_scratch(std::string_view name);

/// Where a dataset goes by default: <datasets_dir>/<owner>/<slug>, followed by "versions/<N>"
/// for a version, in whichever form it was given. The ref is checked first (base::ValueError
/// for a text that is not a dataset reference), so that no outside text becomes a path.
std::filesystem::path default_dataset_dest(std::string_view owner_slug);

/// Whether the file in the way of a file of a download, as it is now (read through the folder
/// it is in, its name below the download's folder in `now.path`), may be replaced by it.
using MayReplace = std::function<bool(const state::downloads::PlacedFile& now)>;

/// What a pull asks of a download beyond its files, and where it learns what the download did.
struct Placing {
  /// When given, a file in `dest` is replaced only when it accepts it (see download_dataset).
  MayReplace may_replace;
  /// Gets the files the download put in `dest`, as they were when they landed.
  std::vector<state::downloads::PlacedFile>* placed = nullptr;
  /// Gets the folders the download created by their names relative to `dest`: "." for `dest`
  /// itself, ".." for its parent and so on up.
  std::vector<std::string>* folders = nullptr;
  /// Gets their ids as made (base::file::made_id_text), by name.
  std::map<std::string, std::string>* folder_ids = nullptr;
  /// Gets the paths of the files of the download that something in `dest` kept out while they
  /// were moved in (a file put there after the check); without it, each is a warning.
  std::vector<std::string>* kept_out = nullptr;
  /// When given, learns each file as it is about to be put in place and once it is, and each
  /// folder made, as it goes: what a kill part-way leaves is known.
  state::downloads::Journal* journal = nullptr;
  /// Gets what stays in the scratch folder as it goes (a file in the way that could not be put
  /// back); without it, each is a warning.
  std::vector<LeftInScratch>* left_in_scratch = nullptr;
  /// Called between a file's exchange with the one in its way and the check of what came out,
  /// with its name below `dest` (a seam for tests of races).
  std::function<void(const std::filesystem::path& rel)> exchanged;
  /// Called once the archive is unpacked in the folder at `path` and before any of it moves (a
  /// seam for tests of races).
  std::function<void(const std::filesystem::path& path)> unpacked;
};

/// Creates `dest` (and its parents), removes the scratch folders killed downloads left in it,
/// downloads the dataset into it — unpacked when `unzip`, else as <slug>.zip — and returns the
/// path texts of every regular file under `dest` afterwards, files that were there before
/// included, sorted component by component, but those in `others`, folders below `dest` that
/// hold other downloads (a version's, say). Archive entries that would leave `dest`, links,
/// special entries and entries a link or a file of another kind in `dest` is in the way of are
/// not extracted; each one is reported as a warning. The archive is unpacked whole before
/// anything in `dest` changes, so a failure (a cut download, a damaged archive) passes through
/// with `dest` as it was, and the folders created for it removed again. The files already in
/// `dest` are looked at, and the download's moved in, through the folders of `dest` held open,
/// a link never followed below it. With `placing.may_replace`, a file in `dest` is replaced only
/// when it accepts it: any other in the way of a file of the download ends it before anything in
/// `dest` changes (service::FilesInTheWay), and so does a folder where a file goes or anything
/// but a folder where a folder goes; without, every one may be. A file it refuses that holds the
/// very bytes it would be replaced by is left as it is, and is none of `placed`.
std::vector<std::string> download_dataset(std::string_view owner_slug, const std::filesystem::path& dest,
                                          bool unzip = true, const std::vector<std::filesystem::path>& others = {},
                                          const Placing& placing = {});

/// Warns of each of `left`, which stays in a download's scratch folder, not being the download's.
void warn_left_in_scratch(const std::vector<LeftInScratch>& left);

namespace detail {

DatasetFileListing dataset_files(kaggle::Client& client, std::string_view owner_slug);
std::vector<std::string> download_dataset(kaggle::Client& client, std::string_view owner_slug,
                                         const std::filesystem::path& dest, bool unzip,
                                         const std::vector<std::filesystem::path>& others = {},
                                         const Placing& placing = {});

/// The sorted path texts of the regular files under `dest` (links to files count; linked folders,
/// a download's scratch folder and the folders `others` are not entered).
std::vector<std::string> files_under(const std::filesystem::path& dest,
                                     const std::vector<std::filesystem::path>& others = {});

}  // namespace detail

}  // namespace service::datasets
