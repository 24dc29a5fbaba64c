#include "base/file_lock.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "base/error.h"
#include "base/signals.h"

namespace base::file {

namespace fs = std::filesystem;

namespace {

bool same_entry(const struct stat& a, const struct stat& b) { return EntryId::of(a) == EntryId::of(b); }

// flock, tried again when a signal cut it short.
int flock_retrying(int fd, int how) {
  int rc;
  while ((rc = ::flock(fd, how)) != 0 && errno == EINTR) {
  }
  return rc;
}

// A descriptor of `path`, a folder or a regular file, to lock; -1 when it cannot be opened.
int open_to_lock(const fs::path& path, bool dir) {
  const int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (dir ? O_DIRECTORY : 0);
  int fd = ::open(path.c_str(), O_RDONLY | flags);
  // A temp file made under a umask that leaves it write-only.
  if (fd < 0 && errno == EACCES && !dir) fd = ::open(path.c_str(), O_WRONLY | flags);
  return fd;
}

// The inode generation, where the file system gives it. Read into a zeroed long, the size the
// request is declared with, though file systems write an int at its start.
std::optional<std::uint32_t> generation_of(int fd) {
  long got = 0;
  if (::ioctl(fd, FS_IOC_GETVERSION, &got) != 0) return std::nullopt;
  std::uint32_t generation = 0;
  std::memcpy(&generation, &got, sizeof generation);
  return generation;
}

}  // namespace

std::optional<MadeId> MadeId::of(int fd) {
  struct statx sx {};
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_INO | STATX_BTIME, &sx) != 0) return std::nullopt;
  MadeId id{{makedev(sx.stx_dev_major, sx.stx_dev_minor), sx.stx_ino}, std::nullopt, generation_of(fd)};
  if (sx.stx_mask & STATX_BTIME) {
    id.birth = static_cast<std::uint64_t>(sx.stx_btime.tv_sec) * 1'000'000'000u + sx.stx_btime.tv_nsec;
  }
  return id;
}

std::optional<MadeId> MadeId::at(const fs::path& path) { return in(AT_FDCWD, path.c_str()); }

std::optional<MadeId> MadeId::in(int dir, const char* name) {
  // Opened to read where it can be (a file or a folder: the generation needs a real
  // descriptor), else as a bare path (a link, a file the user may not read).
  int fd = ::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) fd = ::openat(dir, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  auto id = of(fd);
  ::close(fd);
  return id;
}

bool MadeId::proves(const MadeId& now) const {
  // A mark this id lacks is not compared: the file system kept none when it was made.
  auto same = [](const auto& made, const auto& seen) { return !made || made == seen; };
  return marked() && entry == now.entry && same(birth, now.birth) && same(generation, now.generation);
}

FileBytes FileBytes::of(const struct stat& st) {
  return {static_cast<std::uintmax_t>(st.st_size),
          static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

bool lock_new_entry(int fd) {
  if (flock_retrying(fd, LOCK_EX) != 0) return true;
  struct stat st {};
  return ::fstat(fd, &st) != 0 || st.st_nlink > 0;
}

Orphan remove_if_orphaned(const fs::path& path, const MadeId& made, const ClearFolder& clear) {
  struct stat seen {};
  if (::lstat(path.c_str(), &seen) != 0 || EntryId::of(seen) != made.entry) return Orphan::Other;
  const bool dir = S_ISDIR(seen.st_mode);
  if (seen.st_uid != ::geteuid() || (!dir && !S_ISREG(seen.st_mode))) return Orphan::Held;
  const int fd = open_to_lock(path, dir);
  if (fd < 0) return Orphan::Held;
  Orphan found = Orphan::Held;
  struct stat held {}, now {};
  const auto id = MadeId::of(fd);
  if (::fstat(fd, &held) != 0 || !same_entry(held, seen) || !id) {
    // Swapped between the look and the open, or unreadable: told apart at the next sweep.
  } else if (!made.proves(*id)) {
    found = Orphan::Other;  // a later thing that was given the made one's inode
  } else if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::lstat(path.c_str(), &now) == 0 && same_entry(now, held)) {
    // The lock taken, the entry must still be the one locked: its owner may have renamed it
    // into place, and something else may stand at the name now. A folder goes only once
    // nothing but what was made in it was in it: a file put there since is someone's.
    if (!dir) {
      if (::unlink(path.c_str()) == 0) found = Orphan::Removed;
    } else if (!clear || !clear(path)) {
      found = Orphan::Kept;
    } else if (::rmdir(path.c_str()) == 0) {
      found = Orphan::Removed;
    }
  }
  ::close(fd);
  return found;
}

LockFile::LockFile(const fs::path& path, const std::function<void()>& waiting) : LockFile(path, true, waiting) {}

LockFile::LockFile(const fs::path& path, bool wait, const std::function<void()>& waiting)
    : name_(path.filename().string()) {
  // The folder is looked up once: the lock's name is made, checked and removed in it alone.
  dir_ = ::open((path.has_parent_path() ? path.parent_path() : fs::path(".")).c_str(),
                O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_ < 0) throw_os_error("Cannot lock " + path.string(), errno);
  bool wait_told = false;
  while (true) {
    int fd = ::openat(dir_, name_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0) {
      const int err = errno;
      close_all();
      throw_os_error("Cannot lock " + path.string(), err);
    }
    // Tried first without waiting: whoever waits is told so once, before the wait begins.
    int rc = flock_retrying(fd, LOCK_EX | LOCK_NB);
    if (rc != 0 && errno == EWOULDBLOCK && wait) {
      try {
        if (waiting && !wait_told) waiting();
      } catch (...) {
        ::close(fd);
        close_all();
        throw;
      }
      wait_told = true;
      while ((rc = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
        if (signals::interrupted()) {
          ::close(fd);
          close_all();
          signals::check();
        }
      }
    }
    if (rc != 0 && errno == EWOULDBLOCK) {
      ::close(fd);
      close_all();
      return;  // only without waiting: a live process holds it
    }
    // Locked (or a file system without locks). The holder before us removes the file as it
    // lets go, so the lock counts only on the file that is at the name now.
    struct stat held {}, now {};
    if (rc != 0 || (::fstat(fd, &held) == 0 && ::fstatat(dir_, name_.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
                    same_entry(held, now))) {
      fd_ = fd;
      return;
    }
    ::close(fd);
  }
}

LockFile LockFile::try_take(const fs::path& path) { return LockFile(path, false, {}); }

void LockFile::close_all() noexcept {
  if (fd_ >= 0) ::close(fd_);
  if (dir_ >= 0) ::close(dir_);
  fd_ = dir_ = -1;
}

LockFile::~LockFile() {
  if (fd_ >= 0) {
    // Removed before the lock goes: a process waiting for it then finds the name gone and makes
    // its own file, rather than locking one that vanishes under it. Only while the name in the
    // held folder is still the file locked (held open, its inode cannot have gone to another)
    // and is an empty file: a lock is never written to.
    struct stat held {}, now {};
    if (::fstat(fd_, &held) == 0 && ::fstatat(dir_, name_.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        same_entry(held, now) && S_ISREG(now.st_mode) && now.st_size == 0) {
      ::unlinkat(dir_, name_.c_str(), 0);
    }
  }
  close_all();
}

}  // namespace base::file
