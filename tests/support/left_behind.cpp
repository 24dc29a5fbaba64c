#include "support/left_behind.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace testing_support {

namespace {

int g_ready_fd = -1;  // in the child: where hold_here() says it is ready

}  // namespace

ForkedHolder::ForkedHolder(const std::function<void()>& body) {
  int ready[2];
  if (::pipe(ready) != 0) throw std::runtime_error("pipe failed");
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    ::close(ready[0]);
    g_ready_fd = ready[1];
    try {
      body();
    } catch (...) {
      ::_exit(3);
    }
    ::_exit(0);
  }
  ::close(ready[1]);
  char byte;
  while (::read(ready[0], &byte, 1) < 0 && errno == EINTR) {
  }
  ::close(ready[0]);
}

ForkedHolder::~ForkedHolder() { kill(); }

int ForkedHolder::kill() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    pid_ = -1;
  }
  return status_;
}

void hold_here() {
  char byte = 1;
  [[maybe_unused]] auto n = ::write(g_ready_fd, &byte, 1);
  while (true) ::pause();
}

}  // namespace testing_support
