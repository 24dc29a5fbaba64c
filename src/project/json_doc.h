// JSON project files (runtime.json, kernel-metadata.json): reading, the written form, and the
// Python-style truth test the project code applies to their members.
#pragma once

#include <filesystem>
#include <string>

#include "base/json.h"

namespace project {

/// Python's truth value of a JSON value: false, null, a number equal to zero, "", [] and {}
/// are false; everything else (the text "false" included) is true.
bool truthy(const base::Json& value);

/// Python's str() of a JSON value: text as it is, None/True/False, numbers as Python writes
/// them, containers in their one-line JSON form.
std::string py_str(const base::Json& value);

/// The written form of a project file: indent 2, ASCII escapes, the platform's line end
/// between lines, no line end after the final brace.
std::string document_text(const base::Json& value);

/// The file's text parsed strictly. Throws base::OsError (read), base::UnicodeDecodeError,
/// base::JsonDecodeError (a byte-order mark included).
base::Json read_document(const std::filesystem::path& path);

/// Replaces the file with `document_text(value)` atomically: a crash or a full disk leaves the
/// old file whole. Keeps the file's permission bits; the folder is not created.
void save_document(const std::filesystem::path& path, const base::Json& value);

}  // namespace project
