/*
 * Checks environment lookup and "~" expansion, the exceptions that end a process or shell, the
 * interrupt flag and the registry of named threads. The environment tests make their changes
 * through an EnvGuard. The signal test clears the flag before and after itself, because the flag
 * is shared by the whole process.
 */
#include "base/env.h"

#include <gtest/gtest.h>

#include "base/exit.h"
#include "base/signals.h"
#include "base/threads.h"
#include "support/env_guard.h"

namespace {

TEST(Env, FalseValues) {
  // " NO " and "False" show that surrounding spaces and letter case do not count; an empty value
  // is false too.
  for (const char* v : {"", "off", " NO ", "0", "False"}) EXPECT_TRUE(base::env::is_false_value(v)) << v;
  for (const char* v : {"1", "yes", "on", "x"}) EXPECT_FALSE(base::env::is_false_value(v)) << v;
}

TEST(Env, ReadAtEveryCallAndExpandUser) {
  testing_support::EnvGuard env;
  env.set("HOME", "/home/someone");
  env.set("TOVRIN_TEST_VAR", "a");
  EXPECT_EQ(base::env::get("TOVRIN_TEST_VAR"), "a");
  env.set("TOVRIN_TEST_VAR", "b");
  EXPECT_EQ(base::env::get("TOVRIN_TEST_VAR"), "b");
  env.unset("TOVRIN_TEST_VAR");
  EXPECT_FALSE(base::env::has("TOVRIN_TEST_VAR"));
  EXPECT_EQ(base::env::expand_user("~/cfg"), "/home/someone/cfg");
  EXPECT_EQ(base::env::expand_user("~"), "/home/someone");
  // Only a "~" at the very start is expanded, so a leading space keeps the text as it is.
  EXPECT_EQ(base::env::expand_user(" ~/x"), " ~/x");
  EXPECT_EQ(base::env::expand_user("~root/x"), base::env::home_of("root") / "x");
}

// As Python's expanduser: a "~name" whose user the system does not know is a name, not an error.
TEST(Env, ExpandUserKeepsTildeNamesOfNoUser) {
  testing_support::EnvGuard env;
  env.set("HOME", "/home/someone");
  for (const char* name : {"~draft.ipynb", "~tovrin-no-such-user/a.py", "~~", "~draft.ipynb/"}) {
    EXPECT_EQ(base::env::expand_user(name), name) << name;
  }
  EXPECT_EQ(base::env::expand_user("~/~draft.ipynb"), "/home/someone/~draft.ipynb");
}

TEST(Endings, AreNotStdExceptions) {
  // True if a handler for std::exception catches the ending. Otherwise it passes the inner try and
  // the outer handler returns false, so code that catches std::exception cannot stop an exit by
  // accident.
  auto swallowed = [](auto ending) {
    try {
      try {
        throw ending;
      } catch (const std::exception&) {
        return true;
      }
    } catch (const base::ControlFlow&) {
      return false;
    }
  };
  EXPECT_FALSE(swallowed(base::ProcessExit()));
  EXPECT_FALSE(swallowed(base::Abort::interrupt()));
  EXPECT_FALSE(swallowed(base::LeaveShell()));
  EXPECT_EQ(base::ProcessExit().status(), 0);
  EXPECT_EQ(base::ProcessExit(124).status(), 124);
  // An ending made with a text instead of a number has status 1.
  EXPECT_EQ(base::ProcessExit(std::string("❌  no")).status(), 1);
}

TEST(Signals, FlagWakesSleepAndThrows) {
  base::signals::clear();
  // Raised before the sleep begins, so the sleep has to notice a flag that is already set; the 30
  // seconds pass only if it does not.
  base::signals::raise_interrupt();
  EXPECT_THROW(base::signals::sleep_interruptible(std::chrono::seconds(30)), base::Abort);
  base::signals::clear();
  EXPECT_NO_THROW(base::signals::check());
}

TEST(Threads, RegistryCountsLiveNamedThreads) {
  std::mutex m;
  std::condition_variable cv;
  bool go = false;
  std::string error;
  auto t = base::threads::spawn(
      "tovrin-log-stream",
      [&] {
        std::unique_lock lock(m);
        // Holds the thread alive until go is set, so the count of 1 below does not depend on
        // timing. The predicate also covers a notify that comes before the wait.
        cv.wait(lock, [&] { return go; });
        throw std::runtime_error("boom");
      },
      [&](std::exception_ptr e) {
        try {
          std::rethrow_exception(e);
        } catch (const std::exception& ex) {
          // Read only after join(), so it needs no lock.
          error = ex.what();
        }
      });
  EXPECT_EQ(base::threads::count("tovrin-log-stream"), 1);
  {
    std::lock_guard lock(m);
    go = true;
  }
  cv.notify_all();
  t.join();
  EXPECT_EQ(base::threads::count("tovrin-log-stream"), 0);
  EXPECT_EQ(error, "boom");
}

}  // namespace
