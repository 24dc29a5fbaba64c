/*
 * Starts child programs through one spawn helper and waits for each before returning. A timed run
 * clocks from before the spawn until the wait ends and takes CPU time and peak memory from wait4.
 * A captured run drains its pipe before waiting, so a child with much output can't block on a full
 * pipe.
 */
#include "process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

extern char** environ;

namespace bench {

namespace {

pid_t spawn(const std::vector<std::string>& argv, int out) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (out >= 0) posix_spawn_file_actions_adddup2(&actions, out, 1);
  else posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

}  // namespace

Finished run(const std::vector<std::string>& argv, int out) {
  Finished f;
  auto start = std::chrono::steady_clock::now();
  pid_t pid = spawn(argv, out);
  if (pid < 0) return f;
  int status = 0;
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  f.peak_kib = usage.ru_maxrss;
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  f.cpu_seconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  // Killed by signal 9 gives 128 + 9 = 137; a failed spawn has already returned with -1.
  f.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return f;
}

std::string capture(const std::vector<std::string>& argv) {
  int fds[2];
  // Close-on-exec keeps both ends out of the child, while the dup2 onto descriptor 1 makes a copy
  // without that flag.
  if (::pipe2(fds, O_CLOEXEC) != 0) return "";
  pid_t pid = spawn(argv, fds[1]);
  ::close(fds[1]);
  // The parent's write end is closed by now; left open, read would never return 0 and the loop
  // would hang.
  std::string out;
  char buf[4096];
  ssize_t n;
  while (pid >= 0 && (n = ::read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  if (pid >= 0) ::waitpid(pid, &status, 0);
  // Partial output of a failed program is dropped, and a success that prints nothing looks the
  // same.
  return pid >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? out : "";
}

}  // namespace bench
