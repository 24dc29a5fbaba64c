/*
 * Starts a program with its three standard streams tied to this process, then feeds and reads them
 * in one poll loop until both outputs end, and collects the exit status. A single deadline, taken
 * before the start, covers the streams and the wait for the exit. When it passes, the child's
 * process group is killed and what was read so far is returned; a stop signal or a failed call
 * kills the group too, but throws.
 */
#include "base/subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <utility>

#include "base/env.h"
#include "base/error.h"
#include "base/exit.h"
#include "base/signals.h"

namespace base::subprocess {


namespace {

using Clock = std::chrono::steady_clock;

// Owns one descriptor, closed on every way out of a scope; -1 stands for none, so closing twice
// does no harm.
struct Fd {
  int fd = -1;
  Fd() = default;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { close(); }
  void close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

struct SpawnAttrs {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnAttrs() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnAttrs() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnAttrs(const SpawnAttrs&) = delete;
  SpawnAttrs& operator=(const SpawnAttrs&) = delete;
};

// The child starts with default signal handling and its own process group, so a Ctrl-C at the
// terminal reaches only us and a kill on time-out reaches everything the child started.
pid_t spawn(const std::vector<std::string>& argv, const Options& options, int in_fd, int out_fd, int err_fd) {
  SpawnAttrs sa;
  // The copies made at 0, 1 and 2 stay open in the new program, while the descriptors they come
  // from are close-on-exec and vanish there.
  posix_spawn_file_actions_adddup2(&sa.actions, in_fd, 0);
  posix_spawn_file_actions_adddup2(&sa.actions, out_fd, 1);
  posix_spawn_file_actions_adddup2(&sa.actions, err_fd, 2);
  if (options.cwd) posix_spawn_file_actions_addchdir_np(&sa.actions, options.cwd->c_str());
  sigset_t defaults, empty;
  sigemptyset(&defaults);
  // An ignored signal stays ignored across exec, so without this the child would inherit our
  // ignoring of SIGPIPE and SIGXFSZ.
  for (int sig : {SIGPIPE, SIGXFSZ, SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&defaults, sig);
  sigemptyset(&empty);
  posix_spawnattr_setsigdefault(&sa.attr, &defaults);
  posix_spawnattr_setsigmask(&sa.attr, &empty);
  posix_spawnattr_setpgroup(&sa.attr, 0);
  // The settings above take effect only with their flags named here; group 0 makes the child's pid
  // its group id, which kill_and_reap() relies on.
  posix_spawnattr_setflags(&sa.attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

  std::vector<std::string> env_lines = child_environment(options.env);
  std::vector<char*> envp, args;
  // These pointers lead into env_lines, and args into argv_copy, so neither vector may change
  // before the spawn call returns.
  for (auto& l : env_lines) envp.push_back(l.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_copy = argv;
  for (auto& a : argv_copy) args.push_back(a.data());
  args.push_back(nullptr);

  pid_t pid = -1;
  int rc = posix_spawnp(&pid, args[0], &sa.actions, &sa.attr, args.data(), envp.data());
  if (rc != 0) throw_os_error("Cannot run " + argv[0], rc);
  return pid;
}

// An exit with 3 gives 3; an end by SIGKILL (9) gives 137.
int decode_status(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

// Kills the whole group and collects the child, so no zombie outlives the call.
void kill_and_reap(pid_t pid) {
  ::kill(-pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// Owns the parent's ends of the streams and answers for the child until it is collected. The input
// is only a view, so the caller's bytes must outlive the session.
class Session {
 public:
  Session(pid_t pid, int in_fd, int out_fd, int err_fd, std::string_view input, Clock::time_point deadline)
      : pid_(pid), pending_(input), deadline_(deadline) {
    in_.fd = in_fd;
    out_.fd = out_fd;
    err_.fd = err_fd;
    // With nothing to send, the child sees the end of its input at once.
    if (pending_.empty()) in_.close();
  }

  Result wait() {
    try {
      // An output ends only when every process holding its write end has closed it, so something
      // the child left running can keep this loop going until the deadline.
      while (out_.fd >= 0 || err_.fd >= 0) {
        if (!step()) return timed_out();
      }
      in_.close();
      return reap();
    } catch (...) {
      // Once collected, the pid may belong to another process and must not be signalled.
      if (!reaped_) kill_and_reap(pid_);
      throw;
    }
  }

 private:
  int millis_left() const {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
    // Less than a millisecond left counts as none, which the callers take as time run out.
    return left > 0 ? static_cast<int>(left) : 0;
  }

  void check_interrupt() {
    if (signals::interrupted()) throw Abort::interrupt();
  }

  // One round of poll over the open streams; false once the time limit has run out.
  bool step() {
    check_interrupt();
    int wait_ms = millis_left();
    if (wait_ms == 0) return false;
    std::vector<pollfd> fds;
    if (out_.fd >= 0) fds.push_back({out_.fd, POLLIN, 0});
    if (err_.fd >= 0) fds.push_back({err_.fd, POLLIN, 0});
    if (in_.fd >= 0) fds.push_back({in_.fd, POLLOUT, 0});
    fds.push_back({signals::wake_fd(), POLLIN, 0});
    int rc = ::poll(fds.data(), fds.size(), wait_ms);
    if (rc < 0 && errno != EINTR) throw_os_error("Cannot wait for a child process", errno);
    for (const auto& p : fds) {
      // The wake descriptor only ends the poll; the next round's check_interrupt() does the
      // throwing.
      if (p.revents == 0 || p.fd == signals::wake_fd()) continue;
      if (p.fd == in_.fd) {
        feed();
      } else {
        drain(p.fd == out_.fd ? out_ : err_, p.fd == out_.fd ? result_.out : result_.err);
      }
    }
    return true;
  }

  void feed() {
    // Must not block: a child stuck writing output we are not reading would never get to its
    // input. What was not taken stays in pending_ for a later round.
    ssize_t n = ::send(in_.fd, pending_.data(), pending_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) pending_.remove_prefix(static_cast<size_t>(n));
    // A child that stops reading early (or exits) simply gets no more input.
    if ((n < 0 && errno != EAGAIN && errno != EINTR) || pending_.empty()) in_.close();
  }

  static void drain(Fd& fd, std::string& sink) {
    char buf[65536];
    ssize_t n = ::read(fd.fd, buf, sizeof buf);
    if (n > 0) {
      // One read a round, so a chatty stream cannot hold up the other, the input or the deadline.
      sink.append(buf, static_cast<size_t>(n));
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      fd.close();
    }
  }

  Result timed_out() {
    kill_and_reap(pid_);
    reaped_ = true;
    result_.timed_out = true;
    result_.status = 128 + SIGKILL;
    return result_;
  }

  // The streams are closed; the child may still be finishing, so the time limit still holds.
  Result reap() {
    while (true) {
      int status = 0;
      pid_t r = ::waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        reaped_ = true;
        result_.status = decode_status(status);
        return result_;
      }
      if (r < 0 && errno != EINTR) throw_os_error("Cannot wait for a child process", errno);
      check_interrupt();
      int wait_ms = millis_left();
      if (wait_ms == 0) return timed_out();
      // A child's exit does not make this descriptor readable, so the wait is cut to 10 ms and
      // waitpid asked again.
      pollfd wake{signals::wake_fd(), POLLIN, 0};
      ::poll(&wake, 1, std::min(wait_ms, 10));
    }
  }

  pid_t pid_;
  Fd in_, out_, err_;
  std::string_view pending_;
  Clock::time_point deadline_;
  Result result_;
  bool reaped_ = false;
};

}  // namespace

std::vector<std::string> child_environment(const std::map<std::string, std::optional<std::string>>& overrides) {
  auto env = env::snapshot();
  for (const auto& [k, v] : overrides) {
    if (v) {
      env[k] = *v;
    } else {
      env.erase(k);
    }
  }
  // Comes after the overrides, so that not even an override can hand one of these to a child.
  for (std::string_view secret : SECRET_VARIABLES) env.erase(std::string(secret));
  std::vector<std::string> lines;
  lines.reserve(env.size());
  for (const auto& [k, v] : env) lines.push_back(k + "=" + v);
  return lines;
}

Result run(const std::vector<std::string>& argv, const Options& options) {
  if (argv.empty() || argv[0].empty()) throw ValueError("No program to run");
  signals::check();
  int in[2], out[2], err[2];
  // A socket pair rather than a pipe, because feed() uses send(), whose flags prevent both SIGPIPE
  // and blocking.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0) throw_os_error("Cannot start a child process", errno);
  Fd in_child, in_parent;
  // Each pair gets its owners before the next is made, so a failure further down closes those
  // already open.
  in_parent.fd = in[0];
  in_child.fd = in[1];
  if (::pipe2(out, O_CLOEXEC) != 0) throw_os_error("Cannot start a child process", errno);
  Fd out_child, out_parent;
  out_parent.fd = out[0];
  out_child.fd = out[1];
  if (::pipe2(err, O_CLOEXEC) != 0) throw_os_error("Cannot start a child process", errno);
  Fd err_child, err_parent;
  err_parent.fd = err[0];
  err_child.fd = err[1];

  auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                     std::chrono::duration<double>(options.timeout_seconds));
  pid_t pid = spawn(argv, options, in_child.fd, out_child.fd, err_child.fd);
  // Our copies of the child's ends must go: while we held a write end, the outputs would never
  // reach their end.
  in_child.close();
  out_child.close();
  err_child.close();
  // The session owns the parent's ends from here on.
  Session session(pid, std::exchange(in_parent.fd, -1), std::exchange(out_parent.fd, -1),
                  std::exchange(err_parent.fd, -1), options.stdin_bytes, deadline);
  return session.wait();
}

}  // namespace base::subprocess
