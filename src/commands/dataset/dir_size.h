// The size of a local folder as the downloads listing shows it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "state/download_files.h"

namespace commands::dataset {

/// Bytes with one decimal and a unit in steps of 1024: "1023.0 B", "1.0 KB", "1.5 MB", and
/// "TB" for anything from 1024 GB on, however large ("2048.0 TB").
std::string size_text(std::uintmax_t bytes);

/// The total size of the regular files below `folder` at any depth, as size_text. A link to a
/// file counts with the file's size; linked folders are not entered; entries that cannot be
/// read (a folder without permission, a broken link, a link loop) and a download's scratch
/// folder at the top count nothing.
std::string dir_size(const std::filesystem::path& folder);

/// The total size of the files `placed` a download recorded in `folder` that are still as they
/// landed, as size_text.
std::string files_size(const std::filesystem::path& folder, const std::vector<state::downloads::PlacedFile>& placed);

}  // namespace commands::dataset
