// One run at a time in a project's push window: a second holder is refused, a wait spends the
// clock's time, and the kernel lets go of a holder that is killed outright.
#include "project/notebook/project_lock.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>

#include "base/exit.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"

namespace {

using project::notebook::ProjectLock;
using testing_support::TempDir;

TEST(ProjectLock, OneHolderAtATimeAndAKilledHolderLetsGo) {
  TempDir dir;
  {
    auto first = ProjectLock::try_take(dir.path());
    ASSERT_TRUE(first && first->held());
    EXPECT_FALSE(ProjectLock::try_take(dir.path()));  // another open of the folder, in this process
  }
  EXPECT_TRUE(ProjectLock::try_take(dir.path()));

  // Another process holds it, and is then killed with no chance to let go itself.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  if (holder == 0) {
    ::close(ready[0]);
    auto lock = ProjectLock::try_take(dir.path());
    char held = lock && lock->held() ? 'y' : 'n';
    if (::write(ready[1], &held, 1) != 1) ::_exit(1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char held = 0;
  ASSERT_EQ(::read(ready[0], &held, 1), 1);
  ::close(ready[0]);
  EXPECT_EQ(held, 'y');
  EXPECT_FALSE(ProjectLock::try_take(dir.path()));
  ::kill(holder, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(holder, &status, 0), holder);
  auto after = ProjectLock::try_take(dir.path());
  EXPECT_TRUE(after && after->held());
}

TEST(ProjectLock, ASecondTakerWaitsOnTheClockThenGivesUp) {
  struct Row {
    const char* name;
    double let_go_at;  ///< when the holder lets go; never when negative
    bool taken;
    double waited;
  } rows[] = {
      {"held throughout", -1, false, 5.0},
      {"let go during the wait", 1.0, true, 1.0},
  };
  for (const auto& r : rows) {
    TempDir dir;
    testing_support::FakeClock clock;
    std::optional<ProjectLock> other = ProjectLock::try_take(dir.path());
    clock.on_sleep([&](double elapsed) {
      if (r.let_go_at >= 0 && elapsed >= r.let_go_at) other.reset();
    });
    auto got = project::notebook::take_project_lock(dir.path(), clock, base::seconds(5));
    EXPECT_EQ(got.has_value(), r.taken) << r.name;
    EXPECT_NEAR(clock.elapsed(), r.waited, 1e-6) << r.name;
    for (double step : clock.sleeps()) EXPECT_LE(step, 0.1 + 1e-9) << r.name;
  }

  // Ctrl-C during the wait ends it.
  TempDir dir;
  testing_support::FakeClock clock;
  auto other = ProjectLock::try_take(dir.path());
  clock.on_sleep([](double) { throw base::Abort::interrupt(); });
  EXPECT_THROW(project::notebook::take_project_lock(dir.path(), clock, base::seconds(5)), base::Abort);
}

}  // namespace
