// Kaggle's kernel description file in a project folder: where it is and reading it. The
// service layer reads it through this header; making and changing it is
// kernel_metadata_edit.h's.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/json.h"

namespace project::kernel_metadata {

namespace fs = std::filesystem;

/// `folder` joined with base::KERNEL_METADATA_FILE; touches nothing.
fs::path path(const fs::path& folder);

/// True when an entry exists at the file's place.
bool exists(const fs::path& folder);

/// The parsed file (any JSON value). Throws base::OsError with ENOENT and the message
/// "kernel-metadata.json not found in {folder}" when it is missing; otherwise the failures of
/// base::json::read_document, which name the file (a FIFO, a device or a file beyond
/// base::PROJECT_DOCUMENT_MAX_BYTES is refused unread).
base::Json read(const fs::path& folder);

/// The parsed file, which must be a JSON object; base::TypeError otherwise.
base::Json read_object(const fs::path& folder);

}  // namespace project::kernel_metadata
