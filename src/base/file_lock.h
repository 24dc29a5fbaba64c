// Marks of ownership the kernel clears: an exclusive flock held on a temp file, a scratch folder
// or a lock file for as long as the process that made it works with it. When that process ends —
// however it ends, SIGKILL included — the lock goes, so what a killed process left can be told
// from what a running one is still writing, without guessing from ages or process ids. The lock
// only says whether its maker is alive; that the maker was this program is proven by the record
// of what it made (base/made_record.h).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace base::file {

/// Which file system entry a path named when it was seen: device and inode.
struct EntryId {
  dev_t dev = 0;
  ino_t ino = 0;
  static EntryId of(const struct stat& st) { return {st.st_dev, st.st_ino}; }
  bool operator==(const EntryId&) const = default;
};

/// The very entry a program made, told apart from a later one at the same path even when the
/// file system hands the later one the same device and inode (ext4 does so at once once the
/// first is deleted): besides those, its birth time (statx) and its inode generation
/// (FS_IOC_GETVERSION: ext4, xfs, btrfs and f2fs make a new one for each new inode), each where
/// the file system keeps one. The birth time alone is not enough where the clock the file
/// system stamps with is coarse: two things made within one tick share it.
struct MadeId {
  EntryId entry;
  std::optional<std::uint64_t> birth;  ///< nanoseconds since the epoch, as unsigned
  std::optional<std::uint32_t> generation;

  /// The id of the entry open as `fd`; nothing when it cannot be read.
  static std::optional<MadeId> of(int fd);
  /// The id of the entry at `path` (a link itself, never what it points to), read the same way
  /// each time for the same kind of entry; nothing when it cannot be read.
  static std::optional<MadeId> at(const std::filesystem::path& path);
  /// The same of the entry `name` in the folder open as `dir`, read through that descriptor.
  static std::optional<MadeId> in(int dir, const char* name);
  /// Whether it has a mark a later entry cannot share.
  bool marked() const { return birth || generation; }
  /// Whether the entry the id `now` was read of is the one this id was: the same device and
  /// inode, and every mark this id has the same. An id without a mark proves nothing.
  bool proves(const MadeId& now) const;
  bool operator==(const MadeId&) const = default;
};

/// A file's bytes as seen: its size and modification time. A file written in place keeps its
/// MadeId; these move with the write.
struct FileBytes {
  std::uintmax_t size = 0;
  std::int64_t mtime_ns = 0;
  static FileBytes of(const struct stat& st);
  bool operator==(const FileBytes&) const = default;
};

/// Takes the exclusive lock on the open file or folder `fd`, just made, and returns whether the
/// entry still has a name: something may have removed it before the lock was taken, and the
/// caller then makes another. Taken before the entry is recorded (base/made_record.h), so no
/// sweep ever finds it unlocked while its maker lives. A file system without such locks counts
/// as locked.
bool lock_new_entry(int fd);

/// What remove_if_orphaned found at a path.
enum class Orphan {
  Removed,  ///< the entry made, no live process holding it: removed
  Held,     ///< the entry made, but it stays: held by a live process, another user's, or an error
  Other,    ///< not the entry made (or nothing at all): it stays
  Kept,     ///< a folder made, no live process holding it, that holds things not shown to be
            ///< made here: they and the folder stay (what is shown to be made there went)
};

/// Clears a made folder whose maker is gone, its lock held by the caller: removes what below it
/// is shown to be made there and answers whether nothing else is left in it.
using ClearFolder = std::function<bool(const std::filesystem::path& folder)>;

/// Removes `path` — a regular file, or a folder once `clear` emptied it (without `clear` a
/// folder is kept) — when it is still the entry `made` (MadeId::proves), belongs to this user
/// and no live process holds its lock. A link is never followed; anything else is left alone.
Orphan remove_if_orphaned(const std::filesystem::path& path, const MadeId& made, const ClearFolder& clear = {});

/// An exclusive lock on the file at `path` (created 0600 when missing), held while the object
/// lives; the file is removed when it goes. Waits while another process holds it, calling
/// `waiting` (when given) once as the wait begins; Ctrl-C meanwhile throws the interrupt.
/// Throws base::OsError.
class LockFile {
 public:
  explicit LockFile(const std::filesystem::path& path, const std::function<void()>& waiting = {});
  ~LockFile();
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;

  /// The lock when no live process holds it, else nothing is taken (owns() is false).
  static LockFile try_take(const std::filesystem::path& path);
  bool owns() const { return fd_ >= 0; }

 private:
  LockFile(const std::filesystem::path& path, bool wait, const std::function<void()>& waiting);
  void close_all() noexcept;
  std::string name_;
  int dir_ = -1;  ///< the folder the lock is in, held: its name is made and removed there alone
  int fd_ = -1;
};

}  // namespace base::file
