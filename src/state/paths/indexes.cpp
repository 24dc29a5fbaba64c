#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "base/env.h"
#include "base/error.h"
#include "base/file.h"
#include "base/file_lock.h"
#include "base/path.h"
#include "state/download_files.h"
#include "state/download_records.h"
#include "state/paths.h"
#include "state/state_file.h"

namespace state::paths {

namespace {

using base::Json;
using Location = fs::path (*)();

// The member of a download's entry saying the record of its files was made before it: an entry
// without it was written before such records were kept.
constexpr std::string_view FILES_RECORDED = "files_recorded";

// The member of a download's entry listing every folder the dataset was downloaded into, in the
// order first downloaded, when there are several; "path" stays the latest, all a reader of one
// folder an entry reads.
constexpr std::string_view FOLDERS = "folders";

// One lock for each index's load-modify-save, so two threads never lose each other's entry.
std::mutex& index_mutex() {
  static std::mutex m;
  return m;
}

// The same for two processes: a lock file beside the index, held from the read to the write, so
// that another tovrin's change lands before or after, never between. None is taken where the
// index's folder is missing: there is no index to change.
std::optional<base::file::LockFile> index_lock(const fs::path& file) {
  std::error_code ec;
  if (!fs::is_directory(file.parent_path(), ec)) return std::nullopt;
  return std::optional<base::file::LockFile>(std::in_place, fs::path(file) += ".lock");
}

// index_lock once the index's folder is made, for a change that writes the index.
std::optional<base::file::LockFile> index_lock_making(const fs::path& file) {
  base::file::make_dirs(file.parent_path(), state_file::DIR_MODE);
  return index_lock(file);
}

Json load(Location where) { return state_file::read(where()).value_or(Json::object()); }

void save(Location where, const Json& index) { state_file::write(where(), index, state_file::in_config_dir()); }

const Json& require_object(const Json& index, Location where) {
  if (!index.is_object()) throw base::TypeError("Index " + where().string() + " does not hold a JSON object");
  return index;
}

std::optional<Json> lookup(Location where, std::string_view key) {
  Json index = load(where);
  if (const Json* rec = base::json::find(require_object(index, where), key)) return *rec;
  return std::nullopt;
}

// Removes the entry under `key`; `removed`, when given, gets it.
bool remove(Location where, std::string_view key, std::optional<Json>* removed = nullptr) {
  std::lock_guard lock(index_mutex());
  const auto held = index_lock(where());
  Json index = load(where);
  if (!index.is_object() || !index.contains(std::string(key))) return false;
  if (removed) *removed = index[std::string(key)];
  index.erase(std::string(key));
  save(where, index);
  return true;
}

// The text an entry holds under `key`; "" when the entry is damaged and holds none.
std::string text_at(const Json& entry, const char* key) {
  const Json* value = base::json::find(entry, key);
  return value && value->is_string() ? value->get<std::string>() : "";
}

DatasetRecord dataset_record(const std::string& ref, const Json& entry) { return {ref, text_at(entry, "path")}; }

// The folders an entry names: its "folders" (texts, each once), with "path" where they lack it;
// a damaged entry names one empty folder.
std::vector<std::string> folders_of(const Json& entry) {
  std::vector<std::string> folders;
  if (const Json* listed = base::json::find(entry, FOLDERS); listed && listed->is_array()) {
    for (const Json& folder : *listed) {
      if (!folder.is_string() || folder.get_ref<const std::string&>().empty()) continue;
      if (std::find(folders.begin(), folders.end(), folder.get<std::string>()) == folders.end()) {
        folders.push_back(folder.get<std::string>());
      }
    }
  }
  const std::string path = text_at(entry, "path");
  if (folders.empty() || (!path.empty() && std::find(folders.begin(), folders.end(), path) == folders.end())) {
    folders.push_back(path);
  }
  return folders;
}

// `entry` naming `folders`, `path` its latest: one folder is written as an entry always was.
void name_folders(Json& entry, const std::string& path, const std::vector<std::string>& folders) {
  entry["path"] = path;
  if (folders.size() > 1) {
    entry[std::string(FOLDERS)] = folders;
  } else {
    entry.erase(std::string(FOLDERS));
  }
}

UploadRecord upload_record(const std::string& ref, const Json& entry) {
  return {ref, text_at(entry, "local_path"), text_at(entry, "slug")};
}

// Every entry of the uploads index in file order; a document that is not an object lists as empty.
std::vector<UploadRecord> upload_entries() {
  Json index = load(local_uploads_index);
  std::vector<UploadRecord> out;
  if (!index.is_object()) return out;
  for (const auto& [ref, entry] : index.items()) out.push_back(upload_record(ref, entry));
  return out;
}

// A folder as the uploads index compares it: "~" expanded, absolute, links resolved.
std::string normal_folder(const std::string& folder) {
  return base::path::resolve(base::env::expand_user(folder)).string();
}

// "local_uploads.json" → "local_uploads.damaged.json", then "local_uploads.damaged-2.json"…
fs::path damaged_name(const fs::path& file, int n) {
  std::string name = file.stem().string() + ".damaged";
  if (n > 1) name.append("-").append(std::to_string(n));  // no temporary: g++ 12 -O3 warns of one wrongly
  return file.parent_path() / (name + file.extension().string());
}

// Moves `file` to the first free damaged name; an earlier copy kept there is never written over.
// With `replacement`, that index then takes its place in the same folder.
fs::path keep_aside(const fs::path& file, std::optional<std::string_view> replacement = std::nullopt) {
  return base::file::move_to_free_name(file, [&file](int n) { return damaged_name(file, n); }, replacement);
}

// The index in `file`: an empty one when nothing is there, nothing when what is there holds no
// index (not JSON, not UTF-8, another JSON type, unreadable).
std::optional<Json> index_in(const fs::path& file) {
  std::optional<Json> doc;
  try {
    doc = state_file::read(file);
  } catch (const base::UnicodeDecodeError&) {
    return std::nullopt;
  }
  if (!doc) {
    if (state_file::exists(file)) return std::nullopt;
    return Json::object();
  }
  if (!doc->is_object()) return std::nullopt;
  return doc;
}

// The index a recording goes on from. A file there that holds no index would be written over by
// the recording, and every other record lost with it: `damaged` says it is to be moved aside as
// the recording is written. A folder in its place is left as it is, and fails here as the write
// would: before an upload is sent, not once it went with nowhere to record it.
Json load_keeping_damage(const fs::path& file, bool& damaged) {
  if (auto index = index_in(file)) return std::move(*index);
  std::error_code ec;
  if (fs::symlink_status(file, ec).type() == fs::file_type::directory) {
    base::throw_os_error("Cannot write " + file.string(), EISDIR);
  }
  damaged = !fs::is_directory(file, ec);
  return Json::object();
}

// What a recording writes under its key, given the entry there before (or nothing).
using MakeEntry = std::function<Json(const Json* was)>;

// Writes the entry `make` gives under `key` into the index at `file`, as its last entry when
// `last` (else in its place), from load_keeping_damage: where a damaged file went is returned. A
// damaged file is replaced in the very folder it was kept aside in, and a write that fails (a
// full disk) leaves the file as it was found, a damaged one back at its place.
std::optional<fs::path> record(const fs::path& file, const std::string& key, const MakeEntry& make, bool last) {
  std::lock_guard lock(index_mutex());
  const auto held = index_lock_making(file);
  bool damaged = false;
  Json index = load_keeping_damage(file, damaged);
  Json entry = make(base::json::find(index, key));
  if (last) index.erase(key);
  index[key] = std::move(entry);
  if (damaged) return keep_aside(file, base::json::pretty(index));
  state_file::write(file, index, state_file::in_config_dir());
  return std::nullopt;
}

}  // namespace

std::optional<fs::path> record_dataset(std::string_view owner_slug, std::string_view local_path, bool files_recorded) {
  Json entry = Json::object({{"path", local_path}});
  if (files_recorded) entry[std::string(FILES_RECORDED)] = true;
  return record(dataset_index(), std::string(owner_slug), [&entry](const Json*) { return std::move(entry); }, false);
}

std::optional<fs::path> record_dataset_folder(std::string_view owner_slug, std::string_view local_path) {
  const std::string path(local_path);
  return record(dataset_index(), std::string(owner_slug), [&path](const Json* was) {
    std::vector<std::string> folders = was ? folders_of(*was) : std::vector<std::string>{};
    std::erase(folders, "");
    if (std::find(folders.begin(), folders.end(), path) == folders.end()) folders.push_back(path);
    Json entry = Json::object({{"path", path}, {std::string(FILES_RECORDED), true}});
    name_folders(entry, path, folders);
    return entry;
  }, false);
}

std::optional<fs::path> keep_aside_damaged_dataset_index() {
  std::lock_guard lock(index_mutex());
  const fs::path file = dataset_index();
  const auto held = index_lock(file);
  if (index_in(file)) return std::nullopt;
  std::error_code ec;
  if (fs::is_directory(file, ec)) return std::nullopt;  // fails where it is written, as before
  return keep_aside(file);
}

std::optional<DatasetRecord> get_dataset_record(std::string_view owner_slug) {
  if (auto entry = lookup(dataset_index, owner_slug)) return dataset_record(std::string(owner_slug), *entry);
  return std::nullopt;
}

std::vector<DatasetRecord> list_datasets() {
  Json index = load(dataset_index);
  std::vector<DatasetRecord> out;
  if (!index.is_object()) return out;
  for (const auto& [ref, entry] : index.items()) {
    for (auto& folder : folders_of(entry)) out.push_back({ref, std::move(folder)});
  }
  return out;
}

bool remove_dataset_record(std::string_view owner_slug) {
  std::optional<Json> entry;
  const bool removed = remove(dataset_index, owner_slug, &entry);
  for (const auto& folder : entry ? folders_of(*entry) : std::vector<std::string>{}) {
    downloads::forget_files_of({std::string(owner_slug), folder});
  }
  // A record an earlier release kept under the reference alone, whichever folder it names.
  downloads::forget_placed_files(owner_slug);
  return removed;
}

bool forget_dataset_folder(std::string_view owner_slug, std::string_view local_path) {
  bool forgotten = false;
  {
    std::lock_guard lock(index_mutex());
    const fs::path file = dataset_index();
    const auto held = index_lock(file);
    Json index = load(dataset_index);
    const std::string key(owner_slug), path(local_path);
    Json* entry = index.is_object() && index.contains(key) ? &index[key] : nullptr;
    std::vector<std::string> folders = entry ? folders_of(*entry) : std::vector<std::string>{};
    if (std::find(folders.begin(), folders.end(), path) != folders.end()) {
      std::erase(folders, path);
      if (folders.empty() || !entry->is_object()) {
        index.erase(key);
      } else {
        const std::string latest = text_at(*entry, "path");
        name_folders(*entry, latest == path || latest.empty() ? folders.back() : latest, folders);
      }
      save(dataset_index, index);
      forgotten = true;
    }
  }
  downloads::forget_files_of({std::string(owner_slug), std::string(local_path)});
  return forgotten;
}

namespace detail {

void save_uploads_index(const Json& idx) { save(local_uploads_index, idx); }

}  // namespace detail

std::optional<fs::path> record_local_upload(std::string_view kaggle_ref, std::string_view local_path,
                                            std::string_view slug) {
  Json entry = Json::object({{"local_path", local_path}, {"slug", slug}});
  return record(local_uploads_index(), std::string(kaggle_ref), [&entry](const Json*) { return std::move(entry); }, true);
}

std::optional<UploadRecord> get_local_upload(std::string_view kaggle_ref) {
  if (auto entry = lookup(local_uploads_index, kaggle_ref)) return upload_record(std::string(kaggle_ref), *entry);
  return std::nullopt;
}

bool forget_local_upload(std::string_view ref) {
  std::lock_guard lock(index_mutex());
  fs::path file = local_uploads_index();  // one location for every step
  const auto held = index_lock(file);
  auto index = state_file::read(file);
  if (!index || !index->is_object() || !index->contains(std::string(ref))) return false;
  index->erase(std::string(ref));
  state_file::write(file, *index, {.keep_mode = true, .make_parents = false});
  return true;
}

std::optional<UploadRecord> find_upload_by_path(std::string_view local_path) {
  std::string wanted = normal_folder(std::string(local_path));
  Json index = load(local_uploads_index);
  for (auto& [ref, rec] : require_object(index, local_uploads_index).items()) {
    const Json* folder = base::json::find(rec, "local_path");
    if (!folder || !folder->is_string()) {
      throw base::TypeError("Upload record '" + ref + "' has no folder text under \"local_path\"");
    }
    if (normal_folder(folder->get<std::string>()) == wanted) return upload_record(ref, rec);
  }
  return std::nullopt;
}

FolderUploads uploads_of_folder(std::string_view local_path) {
  std::lock_guard lock(index_mutex());
  FolderUploads out{local_uploads_index(), {}, {}, std::nullopt};
  const auto held = index_lock(out.file);  // a damaged file is moved aside once, by one process
  bool damaged = false;
  const Json index = load_keeping_damage(out.file, damaged);
  if (damaged) out.kept_aside = keep_aside(out.file);
  const std::string wanted = normal_folder(std::string(local_path));
  for (const auto& [ref, entry] : index.items()) {
    const std::string folder = text_at(entry, "local_path");
    // An empty text would name the working folder.
    if (folder.empty()) {
      out.damaged.push_back(ref);
    } else if (normal_folder(folder) == wanted) {
      out.records.push_back(upload_record(ref, entry));
    }
  }
  return out;
}

std::vector<UploadRecord> list_local_uploads() { return upload_entries(); }

std::optional<std::vector<UploadRecord>> read_local_uploads() {
  const auto index = index_in(local_uploads_index());
  if (!index) return std::nullopt;
  std::vector<UploadRecord> out;
  for (const auto& [ref, entry] : index->items()) out.push_back(upload_record(ref, entry));
  return out;
}

bool remove_local_upload(std::string_view kaggle_ref) { return remove(local_uploads_index, kaggle_ref); }

}  // namespace state::paths
