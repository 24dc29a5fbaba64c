#include "project/notebook/project_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <utility>

namespace project::notebook {

std::optional<ProjectLock> ProjectLock::try_take(const std::filesystem::path& folder) {
  // Close-on-exec: a program this run starts must not keep the project held after it ends.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return ProjectLock(-1);
  int rc = 0;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) return ProjectLock(fd);
  const int error = errno;
  ::close(fd);
  if (error == EWOULDBLOCK) return std::nullopt;
  return ProjectLock(-1);
}

ProjectLock::ProjectLock(ProjectLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

ProjectLock& ProjectLock::operator=(ProjectLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

ProjectLock::~ProjectLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the only descriptor of the open folder lets go
}

std::optional<ProjectLock> take_project_lock(const std::filesystem::path& folder, base::Clock& clock,
                                             base::Clock::Duration wait) {
  const auto step = std::chrono::milliseconds(100);
  const auto until = clock.now() + wait;
  for (;;) {
    if (std::optional<ProjectLock> lock = ProjectLock::try_take(folder)) return lock;
    const auto left = until - clock.now();
    if (left <= base::Clock::Duration::zero()) return std::nullopt;
    clock.sleep_for(std::min<base::Clock::Duration>(step, left));
  }
}

}  // namespace project::notebook
