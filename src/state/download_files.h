// The record of the files a dataset download put in its folder: what each was when it landed
// (its identity, size, modification and status change times), so that deleting the download can
// take those files and only while they are still the very ones it wrote. One small file a
// download, in "downloads" in the configuration folder, named after the download's key.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace state::downloads {

struct PlacedFile {
  std::string path;  ///< relative to the download's folder
  std::string id;    ///< base::file::made_id_text
  std::uintmax_t size = 0;
  std::int64_t mtime_ns = 0;
  std::int64_t ctime_ns = 0;  ///< no one can set it back: bytes written and re-timed still move it

  bool operator==(const PlacedFile&) const = default;
};

struct PlacedFiles {
  std::string folder;  ///< as the download's index entry names it
  std::vector<PlacedFile> files;
  /// The folders the download created, relative to its folder ("." for the folder itself);
  /// nothing for a record an older release wrote, which did not list them.
  std::optional<std::vector<std::string>> folders;
};

/// The regular file at `path` (a link is not followed) as a record names it under `rel`;
/// nothing when there is none or its identity cannot be read.
std::optional<PlacedFile> placed_file(const std::filesystem::path& path, std::string rel);

/// Whether the entry at `path` is still the file `placed` describes: a regular file, the same
/// identity, size, modification and status change times.
bool still_placed(const std::filesystem::path& path, const PlacedFile& placed);

/// placed_file of the entry `name` in the folder open as `dir`, read through that descriptor.
std::optional<PlacedFile> placed_file_in(int dir, const std::string& name, std::string rel);

/// Keeps `record` as the files of the download `key`. Throws base::OsError.
void keep_placed_files(std::string_view key, const PlacedFiles& record);

/// The files kept for `key`; nothing when none were (or the record cannot be read).
std::optional<PlacedFiles> placed_files(std::string_view key);

/// Forgets the files kept for `key`; errors are ignored.
void forget_placed_files(std::string_view key) noexcept;

}  // namespace state::downloads
