// Local settings (config.json), where outputs, datasets and notebooks go, and the two dataset
// indexes (datasets.json, local_uploads.json). Nothing is kept in memory: every call reads the
// files afresh and every change rewrites a whole file atomically.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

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
// output_dir), "projects" (kernel_ref → overrides), plus records parked verbatim ("quota",
// "quota_at_push:<kernel_ref>"). Every load-modify-save of the file holds one process-wide lock.
// A damaged file (unreadable, not JSON) reads as the defaults; bytes that are not UTF-8 throw
// base::UnicodeDecodeError and a top level that is not an object throws base::TypeError.

/// A new map of the defaults: output_dir, datasets_dir, notebooks_dir under the data
/// directory of this moment, and an empty "projects".
base::Json defaults();

/// The whole configuration as loaded; a copy, so changing it changes nothing on disk.
base::Json get_all();
/// The effective value of `key`: the kernel's override when `kernel_ref` is given, not empty
/// and its entry holds the key (even as "" or null), else the top-level value, else the
/// default, else "".
base::Json get(std::string_view key, const std::optional<std::string>& kernel_ref = std::nullopt);
/// Stores `store_value(key, value)` at the top level. Any key is accepted.
void set_global(std::string_view key, std::string_view value);
/// Stores `store_value(key, value)` in the kernel's entry of "projects" (appended when new).
void set_project(std::string_view kernel_ref, std::string_view key, std::string_view value);
/// Removes one key of the kernel's overrides (and the entry once empty), or the whole entry
/// when `key` is absent. A kernel without an entry writes nothing.
void unset_project(std::string_view kernel_ref, const std::optional<std::string>& key = std::nullopt);
/// Stores `value` verbatim at the top level (the quota caches); true when it was written.
/// Never throws an ordinary error: a record that cannot be written is dropped silently and
/// gives false. Ctrl-C still passes.
bool remember(std::string_view key, const base::Json& value);
/// Replaces the whole file with the defaults of this moment.
void reset();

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
/// For display, in order: "config_file", "dataset_index", "history_file", "default_data",
/// "platform" (the system's name, such as "Linux").
base::Json config_locations();

// ── Dataset-download index (datasets.json): {"owner/slug": {"path": folder}} ───────────────
// ── Dataset-upload index (local_uploads.json): {"owner/slug": {"local_path", "slug"}} ─────
// Missing, unreadable or non-JSON files read as an empty index; non-UTF-8 bytes throw. A
// document whose top level is not an object is handed on by the loaders and listings, while
// lookups, recordings and searches throw base::TypeError and removals return false.

/// Records (or replaces in place) the folder a dataset was downloaded into.
void record_dataset(std::string_view owner_slug, std::string_view local_path);
/// The dataset's record {"path": …}, or nothing.
std::optional<base::Json> get_dataset_record(std::string_view owner_slug);
/// The whole downloads index.
base::Json list_datasets();
/// True when an entry was removed; false (nothing written) when there was none.
bool remove_dataset_record(std::string_view owner_slug);

/// Records (or replaces in place) the folder and slug of an uploaded dataset.
void record_local_upload(std::string_view kaggle_ref, std::string_view local_path, std::string_view slug);
/// The upload's record {"local_path", "slug"}, or nothing.
std::optional<base::Json> get_local_upload(std::string_view kaggle_ref);
/// Drops an entry working on the file directly; never creates the configuration directory.
/// False when the file is missing, damaged or lacks the entry (nothing written).
bool forget_local_upload(std::string_view ref);
/// The first (reference, record) whose "local_path" names the same folder as `local_path`;
/// both sides are compared with "~" expanded, made absolute and links resolved.
std::optional<std::pair<std::string, base::Json>> find_upload_by_path(std::string_view local_path);
/// The whole uploads index.
base::Json list_local_uploads();
/// True when an entry was removed; false (nothing written) when there was none.
bool remove_local_upload(std::string_view kaggle_ref);

namespace detail {

/// The text stored for a folder setting typed by the user: "project" (any case, blanks
/// around) for output_dir, otherwise the value with "~" expanded, made absolute and resolved.
std::string store_value(std::string_view key, std::string_view value);

/// Writes the whole uploads index, creating the configuration directory when needed.
void save_uploads_index(const base::Json& idx);

}  // namespace detail

}  // namespace state::paths
