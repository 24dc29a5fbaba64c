#include "base/subprocess.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/error.h"
#include "base/exit.h"
#include "base/signals.h"
#include "support/env_guard.h"
#include "support/temp_dir.h"

namespace {

using base::subprocess::Options;
using base::subprocess::run;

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
  auto r = run({"sh", "-c", "sleep 30 & sleep 30"}, {.timeout_seconds = 0.2});
  EXPECT_TRUE(r.timed_out);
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
  env.set("TOVRIN_SUBPROCESS_PROBE", "kept");
  auto r = run({"env"}, {.env = {{"EXTRA_ONE", "1"}, {"TOVRIN_SUBPROCESS_PROBE", std::nullopt}}});
  EXPECT_EQ(r.out.find("s3cr3t-key"), std::string::npos);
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
  std::thread poke([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    base::signals::raise_interrupt();
  });
  EXPECT_THROW(run({"sleep", "30"}, {.timeout_seconds = 60}), base::Abort);
  poke.join();
  // A pending interrupt stops the call before anything starts.
  EXPECT_THROW(run({"true"}), base::Abort);
  base::signals::clear();
  EXPECT_EQ(run({"true"}).status, 0);
}

}  // namespace
