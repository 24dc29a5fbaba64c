// Local settings (config.json), where outputs, datasets and notebooks go, and the two dataset
// indexes (datasets.json, local_uploads.json). Nothing is kept in memory: every call reads the
// files afresh and every change rewrites a whole file atomically.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace state::paths {

namespace fs = std::filesystem;

/// The `output_dir` value that sends outputs into the project folder (a choice, not a folder).
inline constexpr std::string_view PROJECT_OUTPUT = "project";
/// The folder inside the project folder that receives outputs when `output_dir` is "project".
inline constexpr std::string_view PROJECT_OUTPUT_SUBDIR = "output";

// ── Locations, resolved on every call; nothing is created ──────────────────────────────────

/// The per-user configuration directory (identity::config_dir()).
fs::path config_dir();
/// The per-user data directory (identity::data_dir()).
fs::path data_dir();
/// config.json in the configuration directory.
fs::path config_file();
/// datasets.json, the dataset-download index.
fs::path dataset_index();
/// local_uploads.json, the dataset-upload index.
fs::path local_uploads_index();
/// The interactive shell's history file, beside config.json.
fs::path history_file();

// ── Settings store: config.json ───────────────────────────────────────────────────────────
// Keys: "output_dir", "datasets_dir", "notebooks_dir" (folder text, or "project" for
// output_dir), "projects" (kernel_ref → overrides), plus the quota snapshots ("quota",
// "quota_at_push:<kernel_ref>", below). Every load-modify-save of the file holds one
// process-wide lock.
// A damaged file (unreadable, not JSON) reads as the defaults; bytes that are not UTF-8 throw
// base::UnicodeDecodeError and a top level that is not an object throws base::TypeError.

/// A new map of the defaults: output_dir, datasets_dir, notebooks_dir under the data
/// directory of this moment, and an empty "projects".
base::Json defaults();

/// A value of config.json: its text, or nothing for anything else a hand edit left there (null,
/// a number, a map…); `shown` is the value as Python's str() writes it ("None" for null).
struct SettingValue {
  std::optional<std::string> text;
  std::string shown;

  bool operator==(const SettingValue&) const = default;
};

/// One key of a kernel's overrides and its value.
struct Setting {
  std::string key;
  SettingValue value;

  bool operator==(const Setting&) const = default;
};

/// A kernel's entry of "projects": its overrides in file order, none when the entry is not a map.
struct ProjectSettings {
  std::string kernel_ref;
  std::vector<Setting> overrides;

  bool operator==(const ProjectSettings&) const = default;
};

/// The folder settings and the per-kernel overrides, as loaded.
struct Settings {
  SettingValue output_dir;
  SettingValue datasets_dir;
  SettingValue notebooks_dir;
  std::vector<ProjectSettings> projects;  ///< in file order; none when "projects" is not a map

  bool operator==(const Settings&) const = default;
};

/// The configuration as loaded; changing it changes nothing on disk.
Settings get_all();
/// The effective value of `key`: the kernel's override when `kernel_ref` is given, not empty
/// and its entry holds the key (even as "" or null), else the top-level value, else the
/// default, else "".
SettingValue get(std::string_view key, const std::optional<std::string>& kernel_ref = std::nullopt);
/// Stores `store_value(key, value)` at the top level. Any key is accepted.
void set_global(std::string_view key, std::string_view value);
/// Stores `store_value(key, value)` in the kernel's entry of "projects" (appended when new).
void set_project(std::string_view kernel_ref, std::string_view key, std::string_view value);
/// Removes one key of the kernel's overrides (and the entry once empty), or the whole entry
/// when `key` is absent. A kernel without an entry writes nothing.
void unset_project(std::string_view kernel_ref, const std::optional<std::string>& key = std::nullopt);
/// Replaces the whole file with the defaults of this moment.
void reset();

// ── Quota snapshots parked in config.json ─────────────────────────────────────────────────
// Kaggle's weekly accelerator quota at one moment, kept under "quota" (the latest anybody
// fetched) and "quota_at_push:<kernel_ref>" so figures can be shown without asking Kaggle.

/// One accelerator's figures, in hours. Read back, a figure is nothing when absent or null,
/// and NaN when a hand edit left something other than a number there.
struct QuotaHours {
  std::optional<double> used;
  std::optional<double> total;  ///< nothing when Kaggle sets no allowance

  /// `used` as it is written: 0.0 for nothing or zero (never -0.0).
  double used_hours() const { return used && *used != 0 ? *used : 0.0; }

  bool operator==(const QuotaHours&) const = default;
};

/// Kaggle's weekly accelerator quota at one moment.
struct QuotaSnapshot {
  std::optional<QuotaHours> gpu;
  std::optional<QuotaHours> tpu;
  std::string resets;  ///< the reset moment as ISO 8601 text; "" when unknown

  bool operator==(const QuotaSnapshot&) const = default;
};

/// {"used", "total"}: "used" always a number (0.0 for nothing), "total" null for nothing.
base::Json to_json(const QuotaHours& hours);
/// {"gpu", "tpu", "resets"}, each entry null or as above: the stored form and the payload.
base::Json to_json(const QuotaSnapshot& snapshot);

/// Stores the snapshot at the top level under `key`; true when it was written. Never throws an
/// ordinary error: a record that cannot be written is dropped silently and gives false.
/// Ctrl-C still passes.
bool remember(std::string_view key, const QuotaSnapshot& snapshot);
/// The snapshot stored under `key`; nothing when none is (absent, null or an empty map). An
/// entry that is null or an empty map reads as nothing; what a hand edit left in another shape
/// (a record or an entry that is not a map) reads with NaN figures; "resets" that is not text
/// reads as "". Errors of the settings store pass through.
std::optional<QuotaSnapshot> recall_quota(std::string_view key);

// ── Output folders and locations ──────────────────────────────────────────────────────────
// Nothing here creates or checks a folder. Errors of the settings store pass through.

/// True when the output_dir that applies to the kernel is the choice "project".
bool wants_project_output(const std::optional<std::string>& kernel_ref = std::nullopt);
/// The output_dir that applies, "~" expanded (the choice "project" comes back as the relative
/// path "project"). A stored value that is not text throws base::TypeError.
fs::path effective_output_dir(const std::optional<std::string>& kernel_ref = std::nullopt);
/// The datasets_dir that applies, "~" expanded.
fs::path effective_datasets_dir(const std::optional<std::string>& kernel_ref = std::nullopt);
/// The notebooks_dir that applies, "~" expanded.
fs::path effective_notebooks_dir(const std::optional<std::string>& kernel_ref = std::nullopt);
/// The folder that receives a kernel's pulled outputs: `<project>/output` (resolved) for the
/// choice "project" with a project folder (empty text names the working directory), else the
/// output folder (the default one for "project") followed by the kernel reference with "/"
/// turned into "_" when a non-empty reference is given. A reference "." or ".." (which would
/// leave the output folder) throws base::ValueError.
fs::path kernel_output_dir(const std::optional<std::string>& kernel_ref = std::nullopt,
                           const std::optional<std::string>& project = std::nullopt);
/// Where the program keeps its files, as text for display.
struct Locations {
  std::string config_file;
  std::string dataset_index;
  std::string history_file;
  std::string default_data;
  std::string platform;  ///< the system's name, such as "Linux"

  bool operator==(const Locations&) const = default;
};

/// The locations of this moment.
Locations config_locations();

// ── Dataset-download index (datasets.json): {"owner/slug": {"path": folder}} ───────────────
// A dataset downloaded into several folders keeps them all in its entry's "folders", in the
// order first downloaded; "path" is the latest of them.
// ── Dataset-upload index (local_uploads.json): {"owner/slug": {"local_path", "slug"}} ─────
// Missing, unreadable or non-JSON files read as an empty index; non-UTF-8 bytes throw. A
// document whose top level is not an object lists as empty, while lookups and searches throw
// base::TypeError and removals return false. A recording first moves aside a file that holds
// no index (any of these), and says where. Each change holds a lock file beside the index
// ("<index>.lock") from its read to its write, so two processes' changes never write over each
// other.

/// One folder of an entry of the downloads index. A damaged entry (not an object, or no text
/// there) reads with an empty path.
struct DatasetRecord {
  std::string ref;   ///< the key it is recorded under
  std::string path;  ///< the folder the dataset was downloaded into

  bool operator==(const DatasetRecord&) const = default;
};

/// One entry of the uploads index. A field a damaged entry lacks (or holds as anything but
/// text) reads as empty.
struct UploadRecord {
  std::string ref;  ///< the Kaggle reference it is recorded under
  std::string local_path;
  std::string slug;

  bool operator==(const UploadRecord&) const = default;
};

/// Records (or replaces in place) the folder a dataset was downloaded into; with `files_recorded`
/// the entry says the record of the download's files (state/download_files.h) was made first:
/// the release before this one reads an entry without that mark as an older download's.
/// A file there that holds no index is first moved aside, as record_local_upload moves it; that
/// name is returned.
std::optional<fs::path> record_dataset(std::string_view owner_slug, std::string_view local_path,
                                       bool files_recorded = false);
/// Records one more folder the dataset was downloaded into, as record_dataset does with its
/// files recorded, keeping the others its entry names: the entry's "path" becomes this one.
std::optional<fs::path> record_dataset_folder(std::string_view owner_slug, std::string_view local_path);
/// Moves aside, as a recording does, a datasets.json that holds no index (not JSON, not UTF-8,
/// JSON of another type than an object, unreadable), so that lookups read an empty index rather
/// than fail; returns where it went, or nothing when there was no such file.
std::optional<fs::path> keep_aside_damaged_dataset_index();
/// The dataset's record, its latest folder, or nothing.
std::optional<DatasetRecord> get_dataset_record(std::string_view owner_slug);
/// The whole downloads index, in file order, a record for each folder of an entry.
std::vector<DatasetRecord> list_datasets();
/// True when an entry was removed; false (nothing written) when there was none. The records of
/// its downloads' files (state/download_records.h) go with it.
bool remove_dataset_record(std::string_view owner_slug);
/// Forgets one folder of the dataset's entry, and the entry once none is left; true when it was
/// there. The record of that download's files goes with it.
bool forget_dataset_folder(std::string_view owner_slug, std::string_view local_path);

/// Records the folder and slug of an uploaded dataset as the index's last entry, an earlier
/// entry of that ref dropped: a folder's last entry is its latest upload. A file there that
/// holds no index (not JSON, not UTF-8, another JSON type, unreadable) is first moved aside under
/// a free name that says so; that name is returned. A write that fails (a full disk) leaves the
/// file as it was, a damaged one at its place.
std::optional<fs::path> record_local_upload(std::string_view kaggle_ref, std::string_view local_path,
                                            std::string_view slug);
/// The upload's record, or nothing.
std::optional<UploadRecord> get_local_upload(std::string_view kaggle_ref);
/// Drops an entry working on the file directly; never creates the configuration directory.
/// False when the file is missing, damaged or lacks the entry (nothing written).
bool forget_local_upload(std::string_view ref);
/// The first record whose "local_path" names the same folder as `local_path`; both sides are
/// compared with "~" expanded, made absolute and links resolved. A record met before the match
/// without folder text there throws base::TypeError.
std::optional<UploadRecord> find_upload_by_path(std::string_view local_path);
/// What an upload reads of the uploads index for its folder.
struct FolderUploads {
  fs::path file;  ///< the index read
  /// The folder's entries in file order, compared as find_upload_by_path compares them: the
  /// last is the folder's latest upload.
  std::vector<UploadRecord> records;
  /// The keys of entries passed over, in file order: not an object, or no folder text there.
  std::vector<std::string> damaged;
  /// Where a file that held no index was moved, as record_local_upload moves it.
  std::optional<fs::path> kept_aside;
};

/// The folder's uploads, a damaged index file moved aside first. A folder in the file's place
/// throws base::OsError, as a recording there would.
FolderUploads uploads_of_folder(std::string_view local_path);
/// The whole uploads index, in file order.
std::vector<UploadRecord> list_local_uploads();
/// The whole uploads index, in file order, as an upload reads it; nothing when a file there
/// holds no index (not JSON, not UTF-8, another JSON type, unreadable), which stays as it is.
std::optional<std::vector<UploadRecord>> read_local_uploads();
/// True when an entry was removed; false (nothing written) when there was none.
bool remove_local_upload(std::string_view kaggle_ref);

namespace detail {

/// The text stored for a folder setting typed by the user: "project" (any case, blanks
/// around) for output_dir, otherwise the value with "~" expanded, made absolute and resolved.
std::string store_value(std::string_view key, std::string_view value);

/// Writes the whole uploads index, creating the configuration directory when needed.
void save_uploads_index(const base::Json& idx);

/// The whole configuration as loaded (missing default keys appended, in that order).
base::Json document();

/// Stores `value` verbatim at the top level, as remember() does a snapshot: a record of any
/// shape, such as a hand edit leaves.
bool remember(std::string_view key, const base::Json& value);

}  // namespace detail

}  // namespace state::paths
