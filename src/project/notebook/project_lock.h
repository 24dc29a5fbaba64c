// One run at a time in a project's push window: from the repair of what an earlier run left,
// through the tracker's injection and the upload, to the restore. The lock is flock(2) on the
// project folder itself: no file is added to the user's folder, and the kernel lets go of it
// when its holder dies, however it dies, so a killed run never leaves it taken.
#pragma once

#include <filesystem>
#include <optional>

#include "base/clock.h"

namespace project::notebook {

class ProjectLock {
 public:
  /// Takes the lock on `folder` when no one holds it; nothing when another run (or another
  /// open of the folder in this process) does. Where the folder cannot be locked at all (it
  /// cannot be opened, or its file system has no flock), a lock that holds nothing: the run
  /// goes on as it would without one.
  static std::optional<ProjectLock> try_take(const std::filesystem::path& folder);

  ProjectLock(ProjectLock&& other) noexcept;
  ProjectLock& operator=(ProjectLock&& other) noexcept;
  ProjectLock(const ProjectLock&) = delete;
  ProjectLock& operator=(const ProjectLock&) = delete;
  /// Lets go.
  ~ProjectLock();

  /// True when the lock is really held (see try_take).
  bool held() const { return fd_ >= 0; }

 private:
  explicit ProjectLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

/// try_take, tried again every tenth of a second on `clock` for as long as `wait`; nothing
/// when the lock is still taken then. A stop signal ends the wait with the clock's interrupt.
std::optional<ProjectLock> take_project_lock(const std::filesystem::path& folder, base::Clock& clock,
                                             base::Clock::Duration wait);

}  // namespace project::notebook
