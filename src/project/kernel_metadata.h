// Kaggle's kernel description file in a project folder: where it is, reading it, and
// rewriting it whole and atomically. Shared by the runtime sync and the service layer.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/json.h"

namespace project::kernel_metadata {

namespace fs = std::filesystem;

inline constexpr std::string_view FILE_NAME = "kernel-metadata.json";

/// `folder` joined with FILE_NAME; touches nothing.
fs::path path(const fs::path& folder);

/// True when an entry exists at the file's place.
bool exists(const fs::path& folder);

/// The parsed file (any JSON value). Throws base::OsError with ENOENT and the message
/// "kernel-metadata.json not found in {folder}" when it is missing; otherwise the failures of
/// project::read_document.
base::Json read(const fs::path& folder);

/// The parsed file, which must be a JSON object; base::TypeError otherwise.
base::Json read_object(const fs::path& folder);

/// Writes `metadata` in the project-file form (project::document_text), atomically.
void write(const fs::path& folder, const base::Json& metadata);

}  // namespace project::kernel_metadata
