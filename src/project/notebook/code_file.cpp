#include "project/notebook/code_file.h"

#include "base/error.h"
#include "base/path.h"
#include "base/text.h"
#include "project/kernel_metadata.h"

namespace project::notebook {

fs::path code_file_path(const fs::path& folder, const std::string& code_file) {
  auto inside = base::path::confine(folder, code_file);
  if (!inside) {
    throw base::ValueError(std::string(kernel_metadata::FILE_NAME) + " names the code file " +
                           base::text::py_repr(code_file) + ", which lies outside the project folder " +
                           base::path::text(folder) + ".");
  }
  return *inside;
}

std::optional<fs::path> tracker_target(const fs::path& folder, const base::Json& metadata) {
  const base::Json* code_file = base::json::find(metadata, "code_file");
  if (!code_file || !code_file->is_string() || code_file->get_ref<const std::string&>().empty()) return std::nullopt;
  fs::path path = code_file_path(folder, code_file->get<std::string>());
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  return path;
}

}  // namespace project::notebook
