// The way to a folder as each part of its path was when it was looked at: a folder reached again
// by it is reached only through those very entries, so a folder on the way swapped for a link, or
// a link put in another's place, is told from the way that was there.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/file_lock.h"
#include "base/folder_fd.h"

namespace base::file {

class FolderWay {
 public:
  /// The way to the folder at `path` as each part of it is now; nothing when one of them cannot
  /// be read, or the last is a link.
  static std::optional<FolderWay> of(const std::filesystem::path& path);

  /// The folder at the end of the way, reached part by part through descriptors, each part the
  /// very entry it was (a link there from before followed as it was); nothing when any differs.
  std::optional<FolderFd> reach() const;

  /// One part of the path: the entry itself, and the folder it leads to.
  struct Part {
    std::string name;
    EntryId entry;
    bool link = false;
    EntryId folder;
    bool operator==(const Part&) const = default;
  };

 private:
  explicit FolderWay(std::filesystem::path path) : path_(std::move(path)) {}

  std::filesystem::path path_;  ///< absolute
  std::vector<Part> parts_;
};

}  // namespace base::file
