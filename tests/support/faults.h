// Failures that bind root as well, so tests of what a failed write leaves behind run on every
// machine, CI's root included.
#pragma once

#include <signal.h>
#include <sys/resource.h>

#include <functional>

namespace testing_support {

/// While it lives, no file of this process may grow past `bytes`: a write beyond that fails
/// with EFBIG (SIGXFSZ is ignored meanwhile instead of ending the process).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  struct rlimit saved_limit_ {};
  struct sigaction saved_action_ {};
};

/// Runs `body` on a thread that holds no capability, so file modes bind it as they bind an
/// ordinary user even when the tests run as root. What `body` throws is thrown here.
void without_privileges(const std::function<void()>& body);

}  // namespace testing_support
