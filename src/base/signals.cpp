/*
 * A stop signal sets a flag and puts a byte in a pipe, so that code testing the flag and code
 * waiting in poll() both learn of it. Only clear() takes these back: until then check() keeps
 * throwing and the descriptor from wake_fd() stays readable.
 */
#include "base/signals.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>

#include "base/exit.h"

namespace base::signals {

namespace {

std::atomic<bool> g_interrupted{false};
int g_pipe[2] = {-1, -1};

void ensure_pipe() {
  static std::once_flag once;
  // Non-blocking at both ends: the handler's write cannot hang on a full pipe, and drain() stops
  // once the pipe is empty.
  std::call_once(once, [] {
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) g_pipe[0] = g_pipe[1] = -1;
  });
}

void on_signal(int) {
  // The write may change errno under the code the signal broke into.
  int saved = errno;
  g_interrupted.store(true);
  if (g_pipe[1] >= 0) {
    char b = 1;
    [[maybe_unused]] auto n = ::write(g_pipe[1], &b, 1);
  }
  errno = saved;
}

void drain() {
  if (g_pipe[0] < 0) return;
  char buf[64];
  while (::read(g_pipe[0], buf, sizeof buf) > 0) {
  }
}

}  // namespace

void install() {
  // Comes before the handlers, which use the pipe but never make it.
  ensure_pipe();
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: blocking calls return EINTR
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &sa, nullptr);
  ignore_write_signals();
}

void ignore_write_signals() {
  struct sigaction ign {};
  ign.sa_handler = SIG_IGN;
  sigemptyset(&ign.sa_mask);
  for (int sig : {SIGPIPE, SIGXFSZ}) ::sigaction(sig, &ign, nullptr);
}

bool interrupted() { return g_interrupted.load(); }

void clear() {
  g_interrupted.store(false);
  drain();
}

void check() {
  if (interrupted()) throw Abort::interrupt();
}

void raise_interrupt() {
  ensure_pipe();
  on_signal(SIGINT);
}

int wake_fd() {
  ensure_pipe();
  return g_pipe[0];
}

void sleep_interruptible(std::chrono::steady_clock::duration d) {
  using namespace std::chrono;
  ensure_pipe();
  auto deadline = steady_clock::now() + d;
  while (true) {
    check();
    auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
    if (left <= 0) return;
    pollfd p{wake_fd(), POLLIN, 0};
    // At most a second per round: with 2500 ms left, the flag is looked at again after 1000.
    int rc = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000)));
    if (rc < 0 && errno != EINTR) return;
  }
}

}  // namespace base::signals
