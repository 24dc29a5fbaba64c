#include "project/json_doc.h"

#include "base/file.h"
#include "base/text.h"

namespace project {

bool truthy(const base::Json& value) {
  switch (value.type()) {
    case base::Json::value_t::null: return false;
    case base::Json::value_t::boolean: return value.get<bool>();
    case base::Json::value_t::number_integer: return value.get<long long>() != 0;
    case base::Json::value_t::number_unsigned: return value.get<unsigned long long>() != 0;
    case base::Json::value_t::number_float: return value.get<double>() != 0.0;
    case base::Json::value_t::string: return !value.get_ref<const std::string&>().empty();
    case base::Json::value_t::array:
    case base::Json::value_t::object: return !value.empty();
    default: return true;
  }
}

std::string py_str(const base::Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return "None";
  if (value.is_boolean()) return value.get<bool>() ? "True" : "False";
  if (value.is_number_float()) return base::text::py_float(value.get<double>());
  return base::json::compact(value);
}

std::string document_text(const base::Json& value) {
#ifdef _WIN32
  constexpr std::string_view newline = "\r\n";
#else
  constexpr std::string_view newline = "\n";
#endif
  return base::json::dump(value, {.indent = 2, .ensure_ascii = true, .newline = newline});
}

base::Json read_document(const std::filesystem::path& path) { return base::json::parse(base::file::read(path)); }

void save_document(const std::filesystem::path& path, const base::Json& value) {
  base::file::write_atomic(path, document_text(value));
}

}  // namespace project
