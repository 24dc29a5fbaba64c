#include "project/kernel_metadata.h"

#include <cerrno>
#include <system_error>

#include "base/error.h"
#include "project/json_doc.h"

namespace project::kernel_metadata {

fs::path path(const fs::path& folder) { return folder / FILE_NAME; }

bool exists(const fs::path& folder) {
  std::error_code ec;
  return fs::exists(path(folder), ec);
}

base::Json read(const fs::path& folder) {
  if (!kernel_metadata::exists(folder)) {
    throw base::OsError(std::string(FILE_NAME) + " not found in " + folder.string(), ENOENT);
  }
  return project::read_document(path(folder));
}

base::Json read_object(const fs::path& folder) {
  base::Json metadata = read(folder);
  if (!metadata.is_object()) throw base::TypeError(std::string(FILE_NAME) + " does not hold a JSON object");
  return metadata;
}

void write(const fs::path& folder, const base::Json& metadata) { project::save_document(path(folder), metadata); }

}  // namespace project::kernel_metadata
