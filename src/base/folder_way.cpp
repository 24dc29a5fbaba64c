#include "base/folder_way.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <utility>

namespace base::file {

namespace {

/// A descriptor that only finds its way (O_PATH): a folder on the way needs no more than search
/// permission.
class PathFd {
 public:
  explicit PathFd(int fd) : fd_(fd) {}
  ~PathFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  PathFd(const PathFd&) = delete;
  PathFd& operator=(const PathFd&) = delete;
  int get() const { return fd_; }
  void reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

/// Walks `path` (absolute) part by part, each part read as the entry it is, then opened from the
/// folder before it (never a link at the last part); `seen` is told each part and stops the walk with false. The last folder
/// reached, or nothing.
std::optional<FolderFd> walk(const std::filesystem::path& path,
                             const std::function<bool(std::size_t, const FolderWay::Part&)>& seen) {
  std::vector<std::string> names{"/"};
  for (const auto& part : path.relative_path()) {
    if (!part.empty()) names.push_back(part.string());
  }
  PathFd at(AT_FDCWD);
  for (std::size_t i = 0; i < names.size(); ++i) {
    const int from = i == 0 ? AT_FDCWD : at.get();
    struct stat entry {};
    if (::fstatat(from, names[i].c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    if (i + 1 == names.size() && S_ISLNK(entry.st_mode)) return std::nullopt;
    const int next = ::openat(from, names[i].c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (next < 0) return std::nullopt;
    at.reset(next);
    struct stat folder {};
    if (::fstat(at.get(), &folder) != 0) return std::nullopt;
    if (!seen(i, {names[i], EntryId::of(entry), S_ISLNK(entry.st_mode), EntryId::of(folder)})) return std::nullopt;
  }
  return FolderFd::of_descriptor(at.get());
}

}  // namespace

std::optional<FolderWay> FolderWay::of(const std::filesystem::path& path) {
  std::error_code ec;
  FolderWay way(std::filesystem::absolute(path, ec));
  if (ec) return std::nullopt;
  if (!walk(way.path_, [&](std::size_t, const Part& part) {
        way.parts_.push_back(part);
        return true;
      })) {
    return std::nullopt;
  }
  return way;
}

std::optional<FolderFd> FolderWay::reach() const {
  return walk(path_, [&](std::size_t i, const Part& part) { return i < parts_.size() && parts_[i] == part; });
}

}  // namespace base::file
