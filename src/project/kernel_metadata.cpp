#include "project/kernel_metadata.h"

#include <cerrno>
#include <system_error>

#include "base/error.h"
#include "base/json.h"
#include "base/project_files.h"
#include "project/json_doc.h"

namespace project::kernel_metadata {

fs::path path(const fs::path& folder) { return folder / base::KERNEL_METADATA_FILE; }

bool exists(const fs::path& folder) {
  std::error_code ec;
  return fs::exists(path(folder), ec);
}

base::Json read(const fs::path& folder) {
  if (!kernel_metadata::exists(folder)) {
    throw base::OsError(std::string(base::KERNEL_METADATA_FILE) + " not found in " + folder.string(), ENOENT);
  }
  return base::json::read_document(path(folder));
}

base::Json read_object(const fs::path& folder) {
  base::Json metadata = read(folder);
  if (!metadata.is_object()) throw base::TypeError(std::string(base::KERNEL_METADATA_FILE) + " does not hold a JSON object");
  return metadata;
}

}  // namespace project::kernel_metadata
