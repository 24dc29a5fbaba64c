#include "base/folder_fd.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "base/error.h"

namespace base::file {

std::optional<FolderFd> FolderFd::opened_at(int dir, const char* name, bool follow) {
  const int fd = ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  return FolderFd(fd, EntryId::of(st));
}

std::optional<FolderFd> FolderFd::open(const std::filesystem::path& path) {
  std::filesystem::path at = path;
  if (!at.has_filename()) at = at.parent_path();  // "x/" would follow a link at x
  return opened_at(AT_FDCWD, at.c_str());
}

std::optional<FolderFd> FolderFd::open_followed(const std::filesystem::path& path) {
  return opened_at(AT_FDCWD, path.c_str(), true);
}

FolderFd::~FolderFd() {
  if (fd_ >= 0) ::close(fd_);
}

FolderFd::FolderFd(FolderFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)), id_(other.id_) {}

FolderFd& FolderFd::operator=(FolderFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    id_ = other.id_;
  }
  return *this;
}

std::optional<FolderFd> FolderFd::child(const std::string& name) const {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return std::nullopt;
  return opened_at(fd_, name.c_str());
}

std::optional<FolderFd> FolderFd::parent() const { return opened_at(fd_, ".."); }

std::optional<FolderFd> FolderFd::of_descriptor(int fd) { return opened_at(fd, "."); }

std::optional<struct stat> FolderFd::entry(const std::string& name) const {
  struct stat st {};
  if (name.empty() || ::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return st;
}

std::vector<std::string> FolderFd::names() const {
  // A listing of its own: the descriptor's position is never shared with the next listing.
  const int fd = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
  if (!dir) {
    const int err = errno;
    if (fd >= 0) ::close(fd);
    throw_os_error("Cannot read a folder", err);
  }
  std::vector<std::string> out;
  errno = 0;
  while (const dirent* e = ::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) out.emplace_back(e->d_name);
  }
  const int err = errno;
  ::closedir(dir);
  if (err != 0) throw_os_error("Cannot read a folder", err);
  return out;
}

std::optional<MadeId> FolderFd::made_id(const std::string& name) const {
  if (name.empty()) return std::nullopt;
  return MadeId::in(fd_, name.c_str());
}

int FolderFd::rename(const std::string& name, const FolderFd& to, const std::string& to_name, unsigned flags) const {
  return ::renameat2(fd_, name.c_str(), to.fd_, to_name.c_str(), flags) == 0 ? 0 : errno;
}

int FolderFd::remove(const std::string& name, bool folder) const {
  return ::unlinkat(fd_, name.c_str(), folder ? AT_REMOVEDIR : 0) == 0 ? 0 : errno;
}

}  // namespace base::file
