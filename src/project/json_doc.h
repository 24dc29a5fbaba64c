// JSON project files (runtime.json, kernel-metadata.json) in their written form.
#pragma once

#include <filesystem>
#include <string>

#include "base/json.h"

namespace project {

/// The written form of a project file: indent 2, ASCII escapes, the platform's line end
/// between lines, no line end after the final brace.
std::string document_text(const base::Json& value);

/// Replaces the file with `document_text(value)` atomically: a crash or a full disk leaves the
/// old file whole. Keeps the file's permission bits; the folder is not created.
void save_document(const std::filesystem::path& path, const base::Json& value);

}  // namespace project
