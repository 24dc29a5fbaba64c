#include "base/subprocess.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <thread>

#include "base/error.h"
#include "base/exit.h"
#include "base/signals.h"
#include "base/text.h"
#include "support/env_guard.h"
#include "support/temp_dir.h"

namespace {

using base::subprocess::Options;
using base::subprocess::run;
using namespace std::chrono_literals;

// Waits (at most ten seconds) until `pid` has ended: gone, or a zombie nobody has reaped yet.
bool ends_soon(pid_t pid) {
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    auto name_end = line.rfind(')');
    if (name_end != std::string::npos && name_end + 2 < line.size() && line[name_end + 2] == 'Z') return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// Waits (at most ten seconds) until `path` exists.
bool wait_for_file(const std::filesystem::path& path) {
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!std::filesystem::exists(path)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// We ignore SIGXFSZ (a write past `ulimit -f` then fails instead of killing us), but an ignored
// signal survives exec: the child must get the default back, as the user's limit intends.
TEST(Subprocess, AChildGetsTheFileSizeSignalBack) {
  struct sigaction saved {};
  ::sigaction(SIGXFSZ, nullptr, &saved);
  base::signals::ignore_write_signals();
  auto r = run({"sh", "-c", "kill -s XFSZ $$; exit 0"});
  ::sigaction(SIGXFSZ, &saved, nullptr);
  EXPECT_EQ(r.status, 128 + SIGXFSZ);
}

TEST(Subprocess, FeedsInputAndCapturesBothStreams) {
  std::string big(3 << 20, 'x');  // larger than any pipe buffer, so writing and reading interleave
  big += "\nend";
  auto r = run({"cat"}, {.stdin_bytes = big});
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.out, big);

  r = run({"sh", "-c", "printf out; printf err >&2; exit 3"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, "out");
  EXPECT_EQ(r.err, "err");
}

TEST(Subprocess, ArgumentsAreNotInterpretedByAShell) {
  auto r = run({"printf", "%s|", "$HOME", "a b", "; echo no"});
  EXPECT_EQ(r.out, "$HOME|a b|; echo no|");
}

TEST(Subprocess, ChildThatStopsReadingEarlyDoesNotHurtUs) {
  auto r = run({"head", "-c", "3"}, {.stdin_bytes = std::string(1 << 20, 'y')});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "yyy");
}

TEST(Subprocess, SignalEndsShowAs128PlusSignal) {
  auto r = run({"sh", "-c", "kill -TERM $$"});
  EXPECT_EQ(r.status, 128 + 15);
}

TEST(Subprocess, TimeLimitKillsTheWholeGroup) {
  // The shell names its background child, then both outlive the limit.
  auto r = run({"sh", "-c", "sleep 30 & echo $!; sleep 30"}, {.timeout_seconds = 1});
  EXPECT_TRUE(r.timed_out);
  std::optional<long long> background = base::text::parse_int(base::text::strip(r.out));
  ASSERT_TRUE(background) << "no process id in: " << r.out;
  EXPECT_TRUE(ends_soon(static_cast<pid_t>(*background))) << "the background child outlived the time limit";
}

TEST(Subprocess, MissingProgramIsAnOsErrorWithEnoent) {
  try {
    run({"tovrin-no-such-program-here"});
    FAIL() << "expected an OsError";
  } catch (const base::OsError& e) {
    EXPECT_EQ(e.error_number(), ENOENT);
  }
}

TEST(Subprocess, SecretsNeverReachTheChild) {
  testing_support::EnvGuard env;
  env.set("KAGGLE_KEY", "s3cr3t-key");
  env.set("KAGGLE_USERNAME", "someone");
  env.set("KAGGLE_API_TOKEN", "KGAT_s3cr3t-token");
  env.set("TOVRIN_SUBPROCESS_PROBE", "kept");
  auto r = run({"env"}, {.env = {{"EXTRA_ONE", "1"}, {"TOVRIN_SUBPROCESS_PROBE", std::nullopt}}});
  EXPECT_EQ(r.out.find("s3cr3t-key"), std::string::npos);
  EXPECT_EQ(r.out.find("s3cr3t-token"), std::string::npos);
  EXPECT_EQ(r.out.find("KAGGLE_USERNAME"), std::string::npos);
  EXPECT_EQ(r.out.find("TOVRIN_SUBPROCESS_PROBE"), std::string::npos);
  EXPECT_NE(r.out.find("EXTRA_ONE=1"), std::string::npos);
}

TEST(Subprocess, RunsInTheGivenFolder) {
  testing_support::TempDir dir;
  auto r = run({"pwd", "-P"}, {.cwd = dir.path()});
  EXPECT_EQ(r.out, std::filesystem::canonical(dir.path()).string() + "\n");
}

TEST(Subprocess, InterruptKillsTheChildAndThrows) {
  base::signals::clear();
  testing_support::TempDir dir;
  auto started = dir / "started";
  // Ctrl-C arrives only once the child runs, so the interrupt ends a running child.
  std::thread poke([&] {
    if (wait_for_file(started)) base::signals::raise_interrupt();
  });
  std::string script = "echo $$ > '" + started.string() + ".tmp' && mv '" + started.string() + ".tmp' '" +
                       started.string() + "' && exec sleep 30";
  EXPECT_THROW(run({"sh", "-c", script}, {.timeout_seconds = 60}), base::Abort);
  poke.join();
  ASSERT_TRUE(std::filesystem::exists(started)) << "the child never started";
  std::optional<long long> child = base::text::parse_int(base::text::strip(dir.read("started")));
  ASSERT_TRUE(child);
  EXPECT_TRUE(ends_soon(static_cast<pid_t>(*child))) << "the interrupted child is still running";
  // A pending interrupt stops the call before anything starts.
  EXPECT_THROW(run({"sh", "-c", "echo ran > '" + (dir / "ran").string() + "'"}), base::Abort);
  EXPECT_FALSE(std::filesystem::exists(dir / "ran"));
  base::signals::clear();
  EXPECT_EQ(run({"true"}).status, 0);
}

}  // namespace
