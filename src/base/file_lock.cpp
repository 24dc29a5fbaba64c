#include "base/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

}  // namespace

bool lock_new_entry(int fd) {
  if (flock_retrying(fd, LOCK_EX) != 0) return true;
  struct stat st {};
  return ::fstat(fd, &st) != 0 || st.st_nlink > 0;
}

bool remove_if_orphaned(const fs::path& path, EntryId made) {
  struct stat seen {};
  if (::lstat(path.c_str(), &seen) != 0 || EntryId::of(seen) != made || seen.st_uid != ::geteuid()) return false;
  const bool dir = S_ISDIR(seen.st_mode);
  if (!dir && !S_ISREG(seen.st_mode)) return false;
  const int fd = open_to_lock(path, dir);
  if (fd < 0) return false;
  bool removed = false;
  struct stat held {}, now {};
  // The lock taken, the entry must still be the one locked: its owner may have renamed it
  // into place, and something else may stand at the name now.
  if (::fstat(fd, &held) == 0 && same_entry(held, seen) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
      ::lstat(path.c_str(), &now) == 0 && same_entry(now, held)) {
    std::error_code ec;
    removed = dir ? fs::remove_all(path, ec) > 0 && !ec : ::unlink(path.c_str()) == 0;
  }
  ::close(fd);
  return removed;
}

LockFile::LockFile(const fs::path& path) : LockFile(path, true) {}

LockFile::LockFile(const fs::path& path, bool wait) : path_(path) {
  while (true) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0) throw_os_error("Cannot lock " + path.string(), errno);
    int rc;
    while ((rc = ::flock(fd, wait ? LOCK_EX : LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
      if (signals::interrupted()) {
        ::close(fd);
        signals::check();
      }
    }
    if (rc != 0 && errno == EWOULDBLOCK) {
      ::close(fd);
      return;  // only without waiting: a live process holds it
    }
    // Locked (or a file system without locks). The holder before us removes the file as it
    // lets go, so the lock counts only on the file that is at the path now.
    struct stat held {}, now {};
    if (rc != 0 || (::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &now) == 0 && same_entry(held, now))) {
      fd_ = fd;
      return;
    }
    ::close(fd);
  }
}

LockFile LockFile::try_take(const fs::path& path) { return LockFile(path, false); }

LockFile::~LockFile() {
  if (fd_ < 0) return;
  // Removed before the lock goes: a process waiting for it then finds the name gone and makes
  // its own file, rather than locking one that vanishes under it.
  ::unlink(path_.c_str());
  ::close(fd_);
}

}  // namespace base::file
