// CPU time of a dashboard: `tovrin ui` on a pseudo-terminal against the fake Kaggle server,
// beside an idle `sleep` measured the same way.
//
// Three dashboards are measured: one with nothing attached, one attached to a finished run
// whose log fills the whole tail (its stream is attached again every two seconds), and one
// following a running kernel whose live log prints about 1,000 lines a second. Each runs a few
// seconds to settle, then its CPU time (all threads, user and system) is read from /proc over
// the measuring window, while this program keeps reading the terminal.
//
//   bench_dashboard_idle [seconds]   (default 10)
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "base/json.h"
#include "figure.h"
#include "support/fake_kaggle.h"
#include "support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double SETTLE_SECONDS = 4;

/// User and system CPU seconds of process `pid`, all its threads together.
double cpu_seconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));  // the name may hold blanks
  std::vector<std::string> f{std::istream_iterator<std::string>(fields), std::istream_iterator<std::string>()};
  // Fields 14 and 15 of the line; 3 is the first after the name.
  double ticks = std::stod(f[14 - 3]) + std::stod(f[15 - 3]);
  return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

/// Reads whatever the child writes for `seconds`, so it never blocks on a full terminal.
void drain(int master, double seconds) {
  auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  char buf[65536];
  while (Clock::now() < end) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 100) > 0 && ::read(master, buf, sizeof buf) <= 0) return;
  }
}

/// The share of one core `argv` uses over `seconds`, after it settled.
double measure(const std::vector<std::string>& argv, double seconds) {
  winsize ws{};
  ws.ws_col = 120;
  ws.ws_row = 40;
  int master = -1;
  pid_t pid = ::forkpty(&master, nullptr, nullptr, &ws);
  if (pid == 0) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  drain(master, SETTLE_SECONDS);
  double cpu0 = cpu_seconds(pid);
  auto t0 = Clock::now();
  drain(master, seconds);
  double cpu1 = cpu_seconds(pid);
  double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(master);
  return 100.0 * (cpu1 - cpu0) / wall;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = argc > 1 ? std::atof(argv[1]) : 10;
  testing_support::FakeKaggle kaggle;
  std::vector<base::Json> events;
  for (int i = 1; i <= 2000; ++i) {
    events.push_back({{"stream_name", "stdout"}, {"time", i}, {"data", "step " + std::to_string(i) + " loss 0.1234\n"}});
  }
  for (int i = 0; i < 30; ++i) kaggle.add_kernel({.ref = "tester/notebook-" + std::to_string(i)});
  // A finished run's stream is its whole log in one answer, as Kaggle sends it.
  kaggle.add_kernel({.ref = "tester/finished",
                     .states = {"COMPLETE"},
                     .log_events = events,
                     .log_form = testing_support::LogForm::Finished});
  // A run that goes on printing a line every millisecond for longer than the measurement.
  std::vector<base::Json> live;
  for (int i = 1; i <= 1000 * static_cast<int>(SETTLE_SECONDS + seconds + 30); ++i) {
    live.push_back({{"stream_name", "stdout"}, {"time", i}, {"data", "step " + std::to_string(i) + " loss 0.1234\n"}});
  }
  kaggle.add_kernel({.ref = "tester/running",
                     .states = {"RUNNING"},
                     .log_events = live,
                     .log_form = testing_support::LogForm::Live,
                     .event_delay_seconds = 0.001});
  testing_support::TempDir dirs;
  dirs.write("empty/.keep", "");
  dirs.write("attached/kernel-metadata.json", R"({"id": "tester/finished"})");
  dirs.write("following/kernel-metadata.json", R"({"id": "tester/running"})");
  for (const auto& [name, value] : kaggle.env()) ::setenv(name.c_str(), value->c_str(), 1);
  ::setenv("TOVRIN_CONFIG_DIR", (dirs / "config").c_str(), 1);
  ::setenv("TOVRIN_DATA_DIR", (dirs / "data").c_str(), 1);
  ::setenv("TERM", "xterm-256color", 1);
  ::unsetenv("TOVRIN_NO_REPL");

  double baseline = measure({"/bin/sleep", "3600"}, seconds);
  double empty = measure({TOVRIN_BINARY, "ui", "--dir", (dirs / "empty").string()}, seconds);
  double attached = measure({TOVRIN_BINARY, "ui", "--dir", (dirs / "attached").string()}, seconds);
  double following = measure({TOVRIN_BINARY, "ui", "--dir", (dirs / "following").string()}, seconds);
  std::string over = " over " + std::to_string(static_cast<int>(seconds)) + " s";
  std::string sleep = "sleep, share of one core";
  bench::print({"dashboard idle, nothing attached" + over, empty, "%", sleep, baseline, "<= 1 %", false});
  bench::print({"dashboard idle, a finished run's 2000 lines" + over, attached, "%", sleep, baseline, "<= 1 %", false});
  bench::print({"dashboard following 1000 lines/s" + over, following, "%", sleep, baseline, "<= 10 %", false});
  return 0;
}
