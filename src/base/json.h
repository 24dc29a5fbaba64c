// JSON text in the forms the program writes, and a strict reader.
#pragma once

#include <cstddef>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/project_files.h"

namespace base {

using Json = nlohmann::ordered_json;

namespace json {

/// How a document is written, following Python's json.dumps:
/// indent < 0 writes one line with ", " and ": "; indent >= 0 writes one member per line
/// (empty containers stay "{}" / "[]"), "," at line ends and ": " after keys.
struct Style {
  int indent = -1;
  bool ensure_ascii = true;          ///< escape every non-ASCII character as \uXXXX
  std::string_view newline = "\n";   ///< line end between members when indented
};

/// Writes `value` in `style`. Invalid UTF-8 inside strings is written as U+FFFD, never an error.
std::string dump(const Json& value, const Style& style = {});
/// The state-file form: indent 2, ASCII only, no final line end.
std::string pretty(const Json& value);
/// The one-line form: ", " and ": " separators, ASCII only, no final line end.
std::string compact(const Json& value);
/// Appends `text` to `out` as a JSON string, as dump() writes one in `style`.
void append_string(std::string& out, std::string_view text, const Style& style = {});

/// The deepest nesting of arrays and objects parse() accepts.
inline constexpr int MAX_DEPTH = 512;

/// Parses text strictly: throws base::UnicodeDecodeError for bytes that are not UTF-8,
/// base::JsonDecodeError for a byte-order mark, text that is not JSON, or arrays and objects
/// nested deeper than MAX_DEPTH; its message says what was expected and where ("Expecting ','
/// delimiter: line 15 column 11 (char 301)"). Duplicate keys keep the first position and take
/// the last value.
Json parse(std::string_view text);

/// Calls `decode`, a reading of the text of the file `source`, and names that file at the end
/// of the message of the base::JsonDecodeError or base::UnicodeDecodeError it throws.
template <typename Decode>
auto naming_source(const std::filesystem::path& source, Decode&& decode) -> decltype(decode()) {
  try {
    return decode();
  } catch (const JsonDecodeError& e) {
    throw JsonDecodeError(e, source.string());
  } catch (const UnicodeDecodeError& e) {
    throw UnicodeDecodeError(std::string(e.what()) + " in " + source.string(), e.where());
  }
}

/// parse() of text read from the file `source`, naming the file in its failures.
Json parse_document(std::string_view text, const std::filesystem::path& source);

/// The file's text parsed strictly, naming the file in its failures. The file is read as a
/// user's project file is: opened without blocking, refused unless it is a regular file (a link
/// to one is followed) of at most `max_bytes`. Throws base::OsError (read, refusal),
/// base::UnicodeDecodeError, base::JsonDecodeError (a byte-order mark included).
Json read_document(const std::filesystem::path& path, std::size_t max_bytes = PROJECT_DOCUMENT_MAX_BYTES);

/// The member's value when `object` is an object holding `key`, else nullptr.
const Json* find(const Json& object, std::string_view key);

/// The value, or null for nothing: how a record's optional member is written.
template <typename T>
Json or_null(const std::optional<T>& value) {
  return value ? Json(*value) : Json();
}

}  // namespace json
}  // namespace base
