#include "project/kernel_metadata.h"

#include <cerrno>
#include <system_error>

#include "base/error.h"
#include "base/json.h"
#include "base/project_files.h"

namespace project {

KernelMetadata::KernelMetadata(base::Json document)
    : document_(std::move(document)),
      id_(Written::member(document_, "id")),
      title_(Written::member(document_, "title")),
      code_file_(Written::member(document_, "code_file")),
      language_(Written::member(document_, "language")),
      kernel_type_(Written::member(document_, "kernel_type")),
      enable_gpu_(Written::member(document_, "enable_gpu")),
      enable_tpu_(Written::member(document_, "enable_tpu")),
      enable_internet_(Written::member(document_, "enable_internet")),
      machine_shape_(Written::member(document_, "machine_shape")),
      dataset_sources_(Written::member(document_, "dataset_sources")),
      competition_sources_(Written::member(document_, "competition_sources")),
      kernel_sources_(Written::member(document_, "kernel_sources")),
      model_sources_(Written::member(document_, "model_sources")) {}

std::string KernelMetadata::id_text() const { return document_.at("id").get<std::string>(); }

namespace kernel_metadata {

fs::path path(const fs::path& folder) { return folder / base::KERNEL_METADATA_FILE; }

bool exists(const fs::path& folder) {
  std::error_code ec;
  return fs::exists(path(folder), ec);
}

KernelMetadata read(const fs::path& folder) {
  if (!kernel_metadata::exists(folder)) {
    throw base::OsError(std::string(base::KERNEL_METADATA_FILE) + " not found in " + folder.string(), ENOENT);
  }
  return read_file(path(folder));
}

KernelMetadata read_file(const fs::path& file) { return KernelMetadata(base::json::read_document(file)); }

}  // namespace kernel_metadata

}  // namespace project
