// The project's code file, as named by kernel-metadata.json, kept inside the project folder:
// a cloned project must not steer a rewrite to a file elsewhere on the machine.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "project/kernel_metadata.h"

namespace project::notebook {

namespace fs = std::filesystem;

/// `code_file` joined to `folder`. Throws base::ValueError, naming the value, when it is
/// absolute, climbs out with "..", or reaches a place outside `folder` through a link.
fs::path code_file_path(const fs::path& folder, const std::string& code_file);

/// The file the tracker goes into: the metadata's "code_file" inside `folder` when it is a
/// non-empty text naming a file that exists; nothing otherwise. Throws as code_file_path does.
std::optional<fs::path> tracker_target(const fs::path& folder, const KernelMetadata& metadata);

}  // namespace project::notebook
