#include "base/folder_fd.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "base/error.h"

namespace base::file {

namespace {

constexpr unsigned SEEN_FIELDS = STATX_TYPE | STATX_MODE | STATX_INO | STATX_SIZE | STATX_MTIME | STATX_CTIME | STATX_BTIME;

std::int64_t nanoseconds(const struct statx_timestamp& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

SeenEntry seen_of(const struct statx& sx) {
  SeenEntry seen;
  seen.id.entry = {makedev(sx.stx_dev_major, sx.stx_dev_minor), sx.stx_ino};
  if (sx.stx_mask & STATX_BTIME) seen.id.birth = static_cast<std::uint64_t>(nanoseconds(sx.stx_btime));
  seen.mode = sx.stx_mode;
  seen.size = sx.stx_size;
  seen.mtime_ns = nanoseconds(sx.stx_mtime);
  seen.ctime_ns = nanoseconds(sx.stx_ctime);
  return seen;
}

/// Reads the names of the folder open as `fd` (which it closes) into `out`.
template <typename Add>
void list_into(int fd, Add add) {
  DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
  if (!dir) {
    const int err = errno;
    if (fd >= 0) ::close(fd);
    throw_os_error("Cannot read a folder", err);
  }
  errno = 0;
  while (const dirent* e = ::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) add(*e);
  }
  const int err = errno;
  ::closedir(dir);
  if (err != 0) throw_os_error("Cannot read a folder", err);
}

}  // namespace

std::optional<SeenEntry> SeenEntry::of(int fd) {
  struct statx sx {};
  if (::statx(fd, "", AT_EMPTY_PATH, SEEN_FIELDS, &sx) != 0) return std::nullopt;
  SeenEntry seen = seen_of(sx);
  // The generation, where the file system gives one (read into a zeroed long, the size the
  // request is declared with).
  long got = 0;
  if (::ioctl(fd, FS_IOC_GETVERSION, &got) == 0) {
    std::uint32_t generation = 0;
    std::memcpy(&generation, &got, sizeof generation);
    seen.id.generation = generation;
  }
  return seen;
}

std::optional<SeenEntry> SeenEntry::in(int dir, const char* name) {
  struct statx sx {};
  if (name[0] == '\0' || ::statx(dir, name, AT_SYMLINK_NOFOLLOW, SEEN_FIELDS, &sx) != 0) return std::nullopt;
  return seen_of(sx);
}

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
  std::vector<std::string> out;
  list_into(::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC), [&](const dirent& e) { out.emplace_back(e.d_name); });
  return out;
}

std::vector<Listed> FolderFd::listing() const {
  std::vector<Listed> out;
  list_into(::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC),
            [&](const dirent& e) { out.push_back({e.d_name, e.d_type}); });
  std::sort(out.begin(), out.end(), [](const Listed& a, const Listed& b) { return a.name < b.name; });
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
