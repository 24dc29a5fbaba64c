// A folder held open by its descriptor: what is done inside it (looking at an entry, opening a
// folder below, deleting an entry) happens in that very folder, whatever is renamed or swapped
// for a link at its path meanwhile. Links are never followed into.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/file_lock.h"

namespace base::file {

/// An entry as one statx read it: its id, kind, size and times.
struct SeenEntry {
  MadeId id;
  mode_t mode = 0;
  std::uintmax_t size = 0;
  std::int64_t mtime_ns = 0;
  std::int64_t ctime_ns = 0;

  FileBytes bytes() const { return {size, mtime_ns}; }
  /// The entry open as `fd`, read through it, its generation too; nothing when it cannot be read.
  static std::optional<SeenEntry> of(int fd);
  /// The entry `name` of the folder open as `dir` as it is (a link itself), read without opening
  /// it: its id has no generation, so it proves nothing alone. Nothing when it is gone.
  static std::optional<SeenEntry> in(int dir, const char* name);
};

/// A name in a folder and its kind as the listing gave it (DT_REG, DT_DIR, ...; DT_UNKNOWN where
/// the file system did not say).
struct Listed {
  std::string name;
  unsigned char type = 0;
};

class FolderFd {
 public:
  /// The folder at `path`, its last component not followed: nothing when that is a link, no
  /// folder, or cannot be opened.
  static std::optional<FolderFd> open(const std::filesystem::path& path);
  /// The folder at `path`, a link at its last component followed: a folder chosen once, and
  /// held from then on. Nothing when there is none or it cannot be opened.
  static std::optional<FolderFd> open_followed(const std::filesystem::path& path);
  /// The folder open as `fd` (which stays the caller's), on a descriptor of its own.
  static std::optional<FolderFd> of_descriptor(int fd);

  ~FolderFd();
  FolderFd(FolderFd&& other) noexcept;
  FolderFd& operator=(FolderFd&& other) noexcept;
  FolderFd(const FolderFd&) = delete;
  FolderFd& operator=(const FolderFd&) = delete;

  /// The folder `name` holds in this one; nothing when the entry is a link, no folder, or gone.
  std::optional<FolderFd> child(const std::string& name) const;
  /// The folder this one is in now, wherever it was moved: never reached through a link.
  /// Nothing when it cannot be opened.
  std::optional<FolderFd> parent() const;

  /// The entry `name` in this one as it is (a link itself); nothing when it is gone.
  std::optional<struct stat> entry(const std::string& name) const;
  /// The names of this folder's entries ("." and ".." left out). Throws base::OsError.
  std::vector<std::string> names() const;
  /// The same with the kind of each entry, sorted by name. Throws base::OsError.
  std::vector<Listed> listing() const;
  /// The id of the entry `name` in this one as it is (a link itself); nothing when it is gone.
  std::optional<MadeId> made_id(const std::string& name) const;
  /// Deletes the entry `name` of this folder (a folder only while empty); the errno, or 0.
  int remove(const std::string& name, bool folder) const;
  /// Renames the entry `name` of this folder to `to_name` in the folder `to`, with renameat2's
  /// `flags` (RENAME_NOREPLACE, RENAME_EXCHANGE): between the two folders held, whatever their
  /// paths lead to by then. The errno, or 0.
  int rename(const std::string& name, const FolderFd& to, const std::string& to_name, unsigned flags) const;

  int get() const { return fd_; }
  /// The folder's device and inode, read as it was opened.
  EntryId id() const { return id_; }
  /// The folder's id with its marks (base::file::MadeId), read through the descriptor.
  std::optional<MadeId> made_id() const { return MadeId::of(fd_); }

 private:
  FolderFd(int fd, EntryId id) : fd_(fd), id_(id) {}
  static std::optional<FolderFd> opened_at(int dir, const char* name, bool follow = false);

  int fd_ = -1;
  EntryId id_;
};

}  // namespace base::file
