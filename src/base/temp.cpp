#include "base/temp.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <random>

#include "base/error.h"
#include "base/file.h"
#include "base/file_lock.h"
#include "base/made_record.h"

namespace base::file {

namespace fs = std::filesystem;

namespace {

constexpr int MAKE_ATTEMPTS = 16;

/// mkdtemp's six characters, drawn for a folder made where mkdtemp cannot reach (a held folder).
std::string random_suffix() {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  std::string out(FOLDER_NAME_RANDOM_LENGTH, 'X');
  for (auto& c : out) c = FOLDER_NAME_ALPHABET[rng() % FOLDER_NAME_ALPHABET.size()];
  return out;
}

std::function<void(const fs::path&)>& folder_synced() {
  static std::function<void(const fs::path&)> hook;
  return hook;
}

}  // namespace

void sync_folder(const fs::path& dir) noexcept {
  const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
  try {
    if (folder_synced()) folder_synced()(dir);
  } catch (...) {
  }
}

namespace detail {

std::function<void(const fs::path&)> set_folder_synced(std::function<void(const fs::path&)> hook) {
  return std::exchange(folder_synced(), std::move(hook));
}

}  // namespace detail

Temp Temp::file_beside(const fs::path& target, mode_t mode) {
  const std::string failed = "Cannot write " + target.string();
  return make_lock_record(
      [&]() -> Made {
        fs::path path = temp_name_beside(target);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd < 0 && errno != EEXIST) throw_os_error(failed, errno);
        return {std::move(path), fd};
      },
      failed);
}

Temp Temp::file_in(const FolderFd& folder, const fs::path& target, mode_t mode) {
  const std::string failed = "Cannot write " + target.string();
  std::optional<FolderFd> held = FolderFd::of_descriptor(folder.get());
  if (!held) throw_os_error(failed, errno);
  Temp temp = make_lock_record(
      [&]() -> Made {
        fs::path path = temp_name_beside(target);
        const int fd = ::openat(held->get(), path.filename().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd < 0 && errno != EEXIST) throw_os_error(failed, errno);
        return {std::move(path), fd};
      },
      failed);
  temp.folder_ = std::move(held);
  return temp;
}

Temp Temp::folder_in(const fs::path& parent, const std::string& prefix) {
  const std::string failed = "Cannot create a temporary folder in " + parent.string();
  return make_lock_record(
      [&]() -> Made {
        std::string path = (parent / (prefix + "XXXXXX")).string();
        if (!::mkdtemp(path.data())) throw_os_error(failed, errno);
        const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
          const int err = errno;
          ::rmdir(path.c_str());
          throw_os_error(failed, err);
        }
        return {path, fd};
      },
      failed);
}

Temp Temp::folder_in(const FolderFd& folder, const fs::path& parent, const std::string& prefix) {
  const std::string failed = "Cannot create a temporary folder in " + parent.string();
  std::optional<FolderFd> held = FolderFd::of_descriptor(folder.get());
  if (!held) throw_os_error(failed, errno);
  Temp temp = make_lock_record(
      [&]() -> Made {
        const std::string name = prefix + random_suffix();
        if (::mkdirat(held->get(), name.c_str(), 0700) != 0) {
          if (errno != EEXIST) throw_os_error(failed, errno);
          return {parent / name, -1};  // taken: another name
        }
        const int fd = ::openat(held->get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
          const int err = errno;
          ::unlinkat(held->get(), name.c_str(), AT_REMOVEDIR);
          throw_os_error(failed, err);
        }
        return {parent / name, fd};
      },
      failed);
  temp.folder_ = std::move(held);
  return temp;
}

Temp Temp::make_lock_record(const std::function<Made()>& make_one, const std::string& failed) {
  // Asked before the making, so that recording once made and locked is one quick step, and a
  // kill between the two as unlikely as can be.
  const std::optional<fs::path> record = record_folder();
  for (int attempt = 0; attempt < MAKE_ATTEMPTS; ++attempt) {
    auto [path, fd] = make_one();
    if (fd < 0) continue;
    if (lock_new_entry(fd)) {
      fs::path entry = record_made(record, path, fd);
      return Temp(std::move(path), fd, std::move(entry));
    }
    ::close(fd);  // removed before the lock was taken
  }
  throw_os_error(failed, EEXIST);
}

Temp::Temp(fs::path path, int fd, fs::path entry) : path_(std::move(path)), fd_(fd), entry_(std::move(entry)) {}

Temp::Temp(Temp&& other) noexcept
    : path_(std::move(other.path_)),
      fd_(std::exchange(other.fd_, -1)),
      entry_(std::move(other.entry_)),
      folder_(std::move(other.folder_)) {}

Temp& Temp::operator=(Temp&& other) noexcept {
  if (this != &other) {
    give_up();
    path_ = std::move(other.path_);
    fd_ = std::exchange(other.fd_, -1);
    entry_ = std::move(other.entry_);
    folder_ = std::move(other.folder_);
  }
  return *this;
}

Temp::~Temp() { give_up(); }

int Temp::at() const { return folder_ ? folder_->get() : AT_FDCWD; }

std::string Temp::at_name(const fs::path& path) const { return folder_ ? path.filename().string() : path.string(); }

bool Temp::commit(const fs::path& target, const std::function<bool()>& only_if, unsigned flags) {
  const std::string failed = "Cannot write " + target.string();
  if (::fsync(fd_) != 0) throw_os_error(failed, errno);
  if (only_if && !only_if()) {
    give_up();
    return false;
  }
  // Renamed while still locked, so a sweep never takes the finished file for a leftover.
  const int renamed = folder_ ? ::renameat2(at(), at_name(path_).c_str(), at(), at_name(target).c_str(), flags)
                             : ::rename(path_.c_str(), target.c_str());
  if (renamed != 0) throw_os_error(failed, errno);
  end();
  // The new name made durable too: a file reported written survives a power cut.
  if (folder_) ::fsync(folder_->get());
  sync_folder(target.parent_path());
  return true;
}

void Temp::give_up() noexcept {
  if (fd_ < 0) return;
  // The open descriptor proves which thing was made (no other can be given its inode while it
  // is open): what stands at the name now is removed only when it is that thing.
  struct stat made {}, there {};
  const std::string name = at_name(path_);
  if (::fstat(fd_, &made) == 0 && ::fstatat(at(), name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
      EntryId::of(made) == EntryId::of(there)) {
    if (S_ISDIR(made.st_mode)) {
      // Only once empty: what is in it is its maker's to take (base::file::PrivateDir). One that
      // still holds something stays recorded, for a sweep to keep as it is: its entry is let go.
      if (::unlinkat(at(), name.c_str(), AT_REMOVEDIR) != 0) entry_.clear();
    } else {
      ::unlinkat(at(), name.c_str(), 0);  // never takes a folder that took the name after the look
    }
  }
  end();
}

void Temp::end() noexcept {
  forget_made(entry_);
  ::close(fd_);  // only once the entry is gone, so no sweep ever races the removal or the rename
  fd_ = -1;
  entry_.clear();
}

}  // namespace base::file
