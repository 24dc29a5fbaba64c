// Marks of ownership the kernel clears: an exclusive flock held on a temp file, a scratch folder
// or a lock file for as long as the process that made it works with it. When that process ends —
// however it ends, SIGKILL included — the lock goes, so what a killed process left can be told
// from what a running one is still writing, without guessing from ages or process ids. The lock
// only says whether its maker is alive; that the maker was this program is proven by the record
// of what it made (base/made_record.h).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>

namespace base::file {

/// Which file system entry a path named when it was seen: device and inode.
struct EntryId {
  dev_t dev = 0;
  ino_t ino = 0;
  static EntryId of(const struct stat& st) { return {st.st_dev, st.st_ino}; }
  bool operator==(const EntryId&) const = default;
};

/// Takes the exclusive lock on the open file or folder `fd`, just made, and returns whether the
/// entry still has a name: something may have removed it before the lock was taken, and the
/// caller then makes another. Taken before the entry is recorded (base/made_record.h), so no
/// sweep ever finds it unlocked while its maker lives. A file system without such locks counts
/// as locked.
bool lock_new_entry(int fd);

/// Removes `path` — a regular file, or a folder with everything in it — when it is still the
/// entry `made`, belongs to this user and no live process holds its lock. A link is never
/// followed; anything else is left alone. Returns whether it was removed; errors count as not.
bool remove_if_orphaned(const std::filesystem::path& path, EntryId made);

/// An exclusive lock on the file at `path` (created 0600 when missing), held while the object
/// lives; the file is removed when it goes. Waits while another process holds it; Ctrl-C
/// meanwhile throws the interrupt. Throws base::OsError.
class LockFile {
 public:
  explicit LockFile(const std::filesystem::path& path);
  ~LockFile();
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;

  /// The lock when no live process holds it, else nothing is taken (owns() is false).
  static LockFile try_take(const std::filesystem::path& path);
  bool owns() const { return fd_ >= 0; }

 private:
  LockFile(const std::filesystem::path& path, bool wait);
  std::filesystem::path path_;
  int fd_ = -1;
};

}  // namespace base::file
