#include "service/dataset_sources.h"

#include <algorithm>

#include "base/error.h"
#include "project/kernel_metadata.h"

namespace service {

namespace {

constexpr const char* KEY = "dataset_sources";

/// The list under KEY; empty when the key is absent. A value of another shape would be printed
/// character by character or pushed to Kaggle as garbage, so it is refused by name.
std::vector<std::string> sources_of(const base::Json& meta, const std::filesystem::path& folder) {
  const auto* value = base::json::find(meta, KEY);
  if (!value) return {};
  bool texts = value->is_array() && std::all_of(value->begin(), value->end(), [](const auto& v) { return v.is_string(); });
  if (!texts) {
    throw base::TypeError(std::string(KEY) + " in " + project::kernel_metadata::path(folder).string() +
                          " must be a list of dataset references");
  }
  return value->get<std::vector<std::string>>();
}

}  // namespace

std::vector<std::string> list_kernel_datasets(const std::filesystem::path& folder) {
  if (!project::kernel_metadata::exists(folder)) return {};
  return sources_of(project::kernel_metadata::read_object(folder), folder);
}

void add_dataset_to_kernel(const std::filesystem::path& folder, std::string_view dataset_ref) {
  auto meta = project::kernel_metadata::read_object(folder);
  auto sources = sources_of(meta, folder);
  if (std::find(sources.begin(), sources.end(), dataset_ref) == sources.end()) sources.emplace_back(dataset_ref);
  meta[KEY] = sources;  // an absent key lands last
  project::kernel_metadata::write(folder, meta);
}

bool remove_dataset_from_kernel(const std::filesystem::path& folder, std::string_view dataset_ref) {
  auto meta = project::kernel_metadata::read_object(folder);
  auto sources = sources_of(meta, folder);
  auto it = std::find(sources.begin(), sources.end(), dataset_ref);
  if (it == sources.end()) return false;
  sources.erase(it);
  meta[KEY] = sources;
  project::kernel_metadata::write(folder, meta);
  return true;
}

}  // namespace service
