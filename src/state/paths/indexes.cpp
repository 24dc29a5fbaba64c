#include <mutex>

#include "base/env.h"
#include "base/error.h"
#include "base/path.h"
#include "state/paths.h"
#include "state/state_file.h"

namespace state::paths {

namespace {

using base::Json;
using Location = fs::path (*)();

// One lock for each index's load-modify-save, so two threads never lose each other's entry.
std::mutex& index_mutex() {
  static std::mutex m;
  return m;
}

Json load(Location where) { return state_file::read(where()).value_or(Json::object()); }

void save(Location where, const Json& index) { state_file::write(where(), index, state_file::in_config_dir()); }

const Json& require_object(const Json& index, Location where) {
  if (!index.is_object()) throw base::TypeError("Index " + where().string() + " does not hold a JSON object");
  return index;
}

void record(Location where, std::string_view key, Json rec) {
  std::lock_guard lock(index_mutex());
  Json index = load(where);
  require_object(index, where);
  index[std::string(key)] = std::move(rec);
  save(where, index);
}

std::optional<Json> lookup(Location where, std::string_view key) {
  Json index = load(where);
  if (const Json* rec = base::json::find(require_object(index, where), key)) return *rec;
  return std::nullopt;
}

bool remove(Location where, std::string_view key) {
  std::lock_guard lock(index_mutex());
  Json index = load(where);
  if (!index.is_object() || !index.contains(std::string(key))) return false;
  index.erase(std::string(key));
  save(where, index);
  return true;
}

// A folder as the uploads index compares it: "~" expanded, absolute, links resolved.
std::string normal_folder(const std::string& folder) {
  return base::path::resolve(base::env::expand_user(folder)).string();
}

}  // namespace

void record_dataset(std::string_view owner_slug, std::string_view local_path) {
  record(dataset_index, owner_slug, Json::object({{"path", local_path}}));
}

std::optional<Json> get_dataset_record(std::string_view owner_slug) { return lookup(dataset_index, owner_slug); }

Json list_datasets() { return load(dataset_index); }

bool remove_dataset_record(std::string_view owner_slug) { return remove(dataset_index, owner_slug); }

namespace detail {

void save_uploads_index(const Json& idx) { save(local_uploads_index, idx); }

}  // namespace detail

void record_local_upload(std::string_view kaggle_ref, std::string_view local_path, std::string_view slug) {
  record(local_uploads_index, kaggle_ref, Json::object({{"local_path", local_path}, {"slug", slug}}));
}

std::optional<Json> get_local_upload(std::string_view kaggle_ref) { return lookup(local_uploads_index, kaggle_ref); }

bool forget_local_upload(std::string_view ref) {
  std::lock_guard lock(index_mutex());
  fs::path file = local_uploads_index();  // one location for every step
  auto index = state_file::read(file);
  if (!index || !index->is_object() || !index->contains(std::string(ref))) return false;
  index->erase(std::string(ref));
  state_file::write(file, *index, {.keep_mode = true, .make_parents = false});
  return true;
}

std::optional<std::pair<std::string, Json>> find_upload_by_path(std::string_view local_path) {
  std::string wanted = normal_folder(std::string(local_path));
  Json index = load(local_uploads_index);
  for (auto& [ref, rec] : require_object(index, local_uploads_index).items()) {
    const Json* folder = base::json::find(rec, "local_path");
    if (!folder || !folder->is_string()) {
      throw base::TypeError("Upload record '" + ref + "' has no folder text under \"local_path\"");
    }
    if (normal_folder(folder->get<std::string>()) == wanted) return std::make_pair(ref, rec);
  }
  return std::nullopt;
}

Json list_local_uploads() { return load(local_uploads_index); }

bool remove_local_upload(std::string_view kaggle_ref) { return remove(local_uploads_index, kaggle_ref); }

}  // namespace state::paths
