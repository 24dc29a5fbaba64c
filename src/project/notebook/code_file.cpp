#include "project/notebook/code_file.h"

#include "base/error.h"
#include "base/path.h"
#include "base/project_files.h"
#include "base/python_text.h"
#include "base/text.h"

namespace project::notebook {

fs::path code_file_path(const fs::path& folder, const std::string& code_file) {
  auto inside = base::path::confine(folder, code_file);
  if (!inside) {
    throw base::ValueError(std::string(base::KERNEL_METADATA_FILE) + " names the code file " +
                           base::python::repr(code_file) + ", which lies outside the project folder " +
                           base::path::text(folder) + ".");
  }
  return *inside;
}

std::optional<fs::path> tracker_target(const fs::path& folder, const KernelMetadata& metadata) {
  const std::optional<std::string> code_file = metadata.code_file().text();
  if (!code_file || code_file->empty()) return std::nullopt;
  fs::path path = code_file_path(folder, *code_file);
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  return path;
}

}  // namespace project::notebook
