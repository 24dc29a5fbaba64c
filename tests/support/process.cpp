#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

#include "support/exec_strings.h"

namespace testing_support {

std::filesystem::path tovrin_binary() { return TOVRIN_BINARY; }

ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options) {
  // Made before the fork: exec_strings.h says why.
  ExecStrings envp = environment_with(options.env), args(argv);

  int in[2], out[2], err[2];
  if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC))
    throw std::runtime_error("pipe failed");
  // A pipe nobody reads: its read end is closed before the child starts.
  int gone[2];
  if (::pipe2(gone, O_CLOEXEC)) throw std::runtime_error("pipe failed");
  ::close(gone[0]);
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::signal(SIGPIPE, SIG_DFL);
    ::dup2(in[0], 0);
    // Every source is open before any standard descriptor is closed, so none takes its number.
    int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    auto source = [&](Sink sink, int pipe_end) {
      switch (sink) {
        case Sink::Pipe: return pipe_end;
        case Sink::ReaderGone: return gone[1];
        case Sink::Full: return full;
        case Sink::Closed: break;
      }
      return -1;
    };
    int out_src = source(options.out, out[1]), err_src = source(options.err, err[1]);
    if (out_src >= 0) ::dup2(out_src, 1);
    if (err_src >= 0) ::dup2(err_src, 2);
    if (out_src < 0) ::close(1);
    if (err_src < 0) ::close(2);
    if (options.cwd && ::chdir(options.cwd->c_str()) != 0) ::_exit(126);
    ::execve(args.data()[0], args.data(), envp.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  ::close(gone[1]);

  ProcessResult result;
  std::string_view pending = options.stdin_bytes;
  int in_fd = in[1];
  ::fcntl(in_fd, F_SETFL, O_NONBLOCK);
  if (pending.empty()) {
    ::close(in_fd);
    in_fd = -1;
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(options.timeout_seconds);
  bool out_open = true, err_open = true;
  while (out_open || err_open) {
    std::vector<pollfd> fds;
    if (out_open) fds.push_back({out[0], POLLIN, 0});
    if (err_open) fds.push_back({err[0], POLLIN, 0});
    if (in_fd >= 0) fds.push_back({in_fd, POLLOUT, 0});
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      ::kill(pid, SIGKILL);
      break;
    }
    int rc = ::poll(fds.data(), fds.size(), static_cast<int>(left.count()));
    if (rc < 0 && errno != EINTR) break;
    for (auto& p : fds) {
      if (!p.revents) continue;
      if (p.fd == in_fd) {
        ssize_t n = ::write(in_fd, pending.data(), pending.size());
        if (n > 0) pending.remove_prefix(static_cast<size_t>(n));
        if (n < 0 || pending.empty()) {
          ::close(in_fd);
          in_fd = -1;
        }
        continue;
      }
      char buf[65536];
      ssize_t n = ::read(p.fd, buf, sizeof buf);
      if (n <= 0) {
        (p.fd == out[0] ? out_open : err_open) = false;
      } else {
        (p.fd == out[0] ? result.out : result.err).append(buf, static_cast<size_t>(n));
      }
    }
  }
  if (in_fd >= 0) ::close(in_fd);
  ::close(out[0]);
  ::close(err[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

ProcessResult run_tovrin(const std::vector<std::string>& args, const ProcessOptions& options) {
  std::vector<std::string> argv{tovrin_binary().string()};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_process(argv, options);
}

std::map<std::string, std::optional<std::string>> private_home_env(
    const std::filesystem::path& home, std::map<std::string, std::optional<std::string>> base) {
  base.insert_or_assign("HOME", home.string());
  base.insert_or_assign("TOVRIN_CONFIG_DIR", (home / "config").string());
  base.insert_or_assign("TOVRIN_DATA_DIR", (home / "data").string());
  base.insert_or_assign("KAGGLE_CONFIG_DIR", std::nullopt);
  base.insert_or_assign("TOVRIN_NO_REPL", std::nullopt);
  return base;
}

}  // namespace testing_support
