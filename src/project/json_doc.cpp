#include "project/json_doc.h"

#include "base/file.h"

namespace project {

std::string document_text(const base::Json& value) {
#ifdef _WIN32
  constexpr std::string_view newline = "\r\n";
#else
  constexpr std::string_view newline = "\n";
#endif
  return base::json::dump(value, {.indent = 2, .ensure_ascii = true, .newline = newline});
}

void save_document(const std::filesystem::path& path, const base::Json& value) {
  base::file::write_atomic(path, document_text(value));
}

}  // namespace project
