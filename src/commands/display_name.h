// How a downloaded file is named in a listing.
#pragma once

#include <filesystem>
#include <string>

namespace commands {

/// The file's path relative to `root` when it lies below it (compared by components, without
/// touching the disk), so same-named files in different sub-folders stay apart; otherwise the
/// whole path.
std::string display_name(const std::filesystem::path& file, const std::filesystem::path& root);

/// `display_name` as a listing shows it on the human stream: on a terminal kept to one row (a
/// line break in a name Kaggle gave shows as a mark instead of printing a line of its own);
/// anywhere else the bytes as they are.
std::string listed_name(const std::filesystem::path& file, const std::filesystem::path& root);

}  // namespace commands
