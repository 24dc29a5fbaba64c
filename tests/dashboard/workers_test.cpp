// The pollers and the log streamer against the fake Kaggle server, on the test's thread, with
// a fake clock whose sleeps script what happens when.
#include "dashboard/workers.h"

#include <gtest/gtest.h>

#include "kaggle/errors.h"
#include "service/service_fixture.h"

namespace dashboard {
namespace {

using Kind = service::RunState::Kind;

using service_test::event;
using service_test::numbered_events;
using testing_support::FakeClock;
using testing_support::FakeKernel;
using testing_support::Reply;

/// Waits on the fake clock: a wait sleeps its whole length unless the event is already set.
class ClockPace final : public Pace {
 public:
  explicit ClockPace(FakeClock& clock) : clock_(clock) {}
  base::Clock::TimePoint now() const override { return clock_.now(); }
  bool wait(const Event& event, base::Clock::Duration d) override {
    if (event.is_set()) return true;
    clock_.sleep_for(d);
    return event.is_set();
  }

 private:
  FakeClock& clock_;
};

class Workers : public service_test::ServiceTest {
 protected:
  /// Quits the dashboard once the fake clock reaches `seconds`.
  void quit_at(double seconds) {
    clock.on_sleep([this, seconds](double now) {
      if (now >= seconds) state.quit();
    });
  }
  std::vector<std::string> log() const { return state.snapshot().logs.lines(); }

  DashboardState state;
  ClockPace pace{clock};
  Service service = kaggle_service();
};

std::vector<std::string> lines(int from, int to) {
  std::vector<std::string> out;
  for (int i = from; i <= to; ++i) out.push_back("line " + std::to_string(i));
  return out;
}

TEST(Sleep, StopThenTimeThenWakeup) {
  struct Case {
    const char* name;
    bool stop_first;
    bool wake_first;
    double seconds;
    std::optional<double> stop_at;  // the stop event is set (without the wake-up) at this time
    bool result;
    std::vector<double> waits;
  };
  const Case cases[] = {
      {"stopped", true, true, 5, std::nullopt, false, {}},
      {"woken", false, true, 5, std::nullopt, true, {}},
      {"time up", false, false, 1.2, std::nullopt, true, {0.5, 0.5, 0.2}},
      {"stop mid-wait", false, false, 60, 1.0, false, {0.5, 0.5}},
  };
  for (const Case& c : cases) {
    DashboardState state;
    FakeClock clock;
    ClockPace pace(clock);
    Event wake;
    if (c.stop_first) state.quit();
    if (c.wake_first) wake.set();
    if (c.stop_at) clock.on_sleep([&](double now) {
      if (now >= *c.stop_at) state.quit();
    });
    EXPECT_EQ(sleep(state, wake, c.seconds, pace), c.result) << c.name;
    EXPECT_EQ(clock.sleeps(), c.waits) << c.name;
    EXPECT_EQ(wake.is_set(), c.stop_first && c.wake_first) << c.name;
  }
}

TEST_F(Workers, NotebooksEveryMinuteAndOneMorePassAfterQuit) {
  kaggle.add_kernel({.ref = "tester/alpha"});
  kaggle.add_kernel({.ref = "tester/beta"});
  quit_at(120);
  poll_notebooks(state, service, pace);
  // At 0 s and 60 s, then once more after the quit woke it at 120 s.
  EXPECT_EQ(kaggle.count("ListKernels"), 3u);
  auto requests = kaggle.requests("ListKernels");
  EXPECT_EQ(requests[0].json()["pageSize"], 30);
  std::vector<std::string> refs;
  for (const auto& row : state.snapshot().notebooks) refs.push_back(row.ref);
  EXPECT_EQ(refs, (std::vector<std::string>{"tester/alpha", "tester/beta"}));
  for (double s : clock.sleeps()) EXPECT_LE(s, SLEEP_STEP);
}

TEST_F(Workers, AnErrorLineStaysUntilARefreshWhileDataKeepsComing) {
  kaggle.add_kernel({.ref = "tester/alpha"});
  kaggle.script("ListKernels", Reply::error(500, "Internal error"));
  quit_at(61);
  poll_notebooks(state, service, pace);
  Snapshot s = state.snapshot();
  EXPECT_EQ(s.notebooks.size(), 1u);
  EXPECT_EQ(s.error.rfind("notebooks: HTTPError: 500", 0), 0u) << s.error;
  state.request_refresh();
  EXPECT_EQ(state.snapshot().error, "");
}

TEST_F(Workers, ARefusedLoginStopsAWorkerForGoodAndTheFirstReasonStays) {
  env.set("KAGGLE_KEY", "not-the-key");
  quit_at(200);
  poll_notebooks(state, service, pace);
  std::size_t asked = kaggle.requests().size();
  EXPECT_TRUE(clock.sleeps().empty());  // ended at once, without waiting out a cadence
  std::string fatal = state.snapshot().fatal;
  EXPECT_EQ(fatal.rfind("notebooks: ❌  Kaggle auth failed: ", 0), 0u) << fatal;
  EXPECT_EQ(fatal.find('\n'), std::string::npos);

  state.attach("tester/alpha");
  poll_status(state, 15, service, pace);
  EXPECT_GT(kaggle.requests().size(), asked);
  EXPECT_EQ(state.snapshot().fatal, fatal);
}

TEST_F(Workers, StatusPollsOnlyWhileAttachedAtTheIntervalWithAFloor) {
  kaggle.add_kernel({.ref = "tester/alpha", .states = {"RUNNING"}});
  struct Case {
    double interval;
    std::optional<std::string> ref;
    std::size_t requests;  // within 30 s, plus the pass after quit
  };
  const Case cases[] = {{15, "tester/alpha", 3}, {0.2, std::nullopt, 0}, {10, "tester/alpha", 4}};
  for (const Case& c : cases) {
    DashboardState fresh(std::nullopt, c.ref);
    FakeClock time;
    ClockPace paced(time);
    time.on_sleep([&](double now) {
      if (now >= 30) fresh.quit();
    });
    std::size_t before = kaggle.count("GetKernelSessionStatus");
    poll_status(fresh, c.interval, service, paced);
    EXPECT_EQ(kaggle.count("GetKernelSessionStatus") - before, c.requests) << c.interval;
    if (c.ref) {
      EXPECT_EQ(fresh.snapshot().status.status.kind(), Kind::Running);
    }
  }
  // Below the floor the cadence is a second: two waits of half a second each.
  DashboardState floor;
  FakeClock time;
  ClockPace paced(time);
  time.on_sleep([&](double now) {
    if (now >= 3) floor.quit();
  });
  poll_status(floor, 0, service, paced);
  EXPECT_EQ(time.sleeps(), std::vector<double>(6, 0.5));
}

TEST_F(Workers, AStatusAnswerForAKernelNoLongerAttachedIsDropped) {
  kaggle.add_kernel({.ref = "tester/alpha", .states = {"RUNNING"}});
  kaggle.add_kernel({.ref = "tester/beta", .states = {"ERROR"}, .failure_message = "boom"});
  state.attach("tester/alpha");
  std::vector<std::string> asked;
  service.kernel_status = [&](const std::string& ref) {
    asked.push_back(ref + " " + state.snapshot().status.status.word());
    if (asked.size() == 1) state.attach("tester/beta");  // Enter pressed while alpha's answer is on its way
    return service::kernel_status(ref);
  };
  quit_at(1);
  poll_status(state, 15, service, pace);
  // Alpha's answer never showed beside beta; beta was asked for at once, not a cadence later.
  EXPECT_EQ(asked, (std::vector<std::string>{"tester/alpha unknown", "tester/beta unknown", "tester/beta error"}));
  EXPECT_EQ(state.snapshot().status.failure, "boom");
}

TEST_F(Workers, AccountShowsTheUserAndTheQuotaFromKagglesDurations) {
  quit_at(1);
  poll_account(state, service, pace);
  Snapshot s = state.snapshot();
  EXPECT_EQ(s.username, "tester");
  // The fake answers in Kaggle's form: "3600s" used of "108000s", "0s" of "72000s".
  EXPECT_EQ(format_quota(s.quota), "GPU 29.0/30.0h left   TPU 20.0/20.0h left   resets 2024-05-04 00:00");

  kaggle.script("GetAcceleratorQuotaStatistics", Reply::error(500, "Internal error"));
  DashboardState later;
  FakeClock time;
  ClockPace paced(time);
  time.on_sleep([&](double) { later.quit(); });
  poll_account(later, service, paced);
  Snapshot after = later.snapshot();
  EXPECT_EQ(after.username, "tester");
  EXPECT_EQ(after.error.rfind("quota: HTTPError: 500", 0), 0u) << after.error;
}

TEST_F(Workers, ALoginRefusedMidSessionIsSignedInAfreshAndTheAccountStillShows) {
  record_session();  // signed in earlier with these credentials: no check at sign-in
  kaggle.script("GetAcceleratorQuotaStatistics", Reply::error(401, "Unauthenticated"));
  quit_at(1);
  poll_account(state, service, pace);
  Snapshot s = state.snapshot();
  EXPECT_EQ(s.username, "tester");
  EXPECT_EQ(format_quota(s.quota), "GPU 29.0/30.0h left   TPU 20.0/20.0h left   resets 2024-05-04 00:00");
  EXPECT_EQ(s.error, "");
  EXPECT_EQ(s.fatal, "");
  // The refused call, the fresh sign-in's check, the call once more; then the pass after quit.
  EXPECT_EQ(kaggle.count("GetAcceleratorQuotaStatistics"), 4u);
}

TEST_F(Workers, StreamerIdlesUntilAttachedThenStreamsFromTheStart) {
  kaggle.add_kernel({.ref = "tester/alpha", .states = {"RUNNING"}, .log_events = numbered_events(3)});
  clock.on_sleep([this](double now) {
    if (now >= 1.0 && !state.attachment().ref) state.attach("tester/alpha");
    if (now >= 4.0) state.quit();
  });
  stream(state, service, pace);
  EXPECT_EQ(log(), lines(1, 3));
  std::vector<double> sleeps = clock.sleeps();
  ASSERT_GE(sleeps.size(), 3u);
  EXPECT_EQ(sleeps[0], STREAM_IDLE);
  EXPECT_EQ(sleeps[1], STREAM_IDLE);
  EXPECT_EQ(sleeps[2], STREAM_REATTACH);  // a finished stream is attached again, showing nothing new
  EXPECT_EQ(kaggle.count("/v1/kernels/logs/stream/"), 2u);
}

TEST_F(Workers, ACutStreamNeverShowsALineTwice) {
  kaggle.add_kernel({.ref = "tester/alpha", .states = {"RUNNING"}, .log_events = numbered_events(6), .stream_cuts = {2, 4}});
  state.attach("tester/alpha");
  quit_at(11);
  stream(state, service, pace);
  EXPECT_EQ(log(), lines(1, 6));
  EXPECT_EQ(state.snapshot().error.rfind("log stream: LogStreamInterrupted", 0), 0u) << state.snapshot().error;
  std::vector<double> sleeps = clock.sleeps();
  ASSERT_GE(sleeps.size(), 3u);
  EXPECT_EQ(sleeps[0], STREAM_RETRY);
  EXPECT_EQ(sleeps[1], STREAM_RETRY);
  EXPECT_EQ(sleeps[2], STREAM_REATTACH);
}

TEST_F(Workers, AShortReplayOfARunningRunShowsNothingTwice) {
  kaggle.add_kernel({.ref = "tester/alpha", .states = {"RUNNING"}, .log_events = numbered_events(8), .stream_ends = {6, 3}});
  state.attach("tester/alpha");
  quit_at(3 * STREAM_REATTACH);
  stream(state, service, pace);
  EXPECT_EQ(log(), lines(1, 8));
  EXPECT_GE(kaggle.count("/v1/kernels/logs/stream/"), 3u);
}

// A finished run's log comes whole with every attach: once the poller has seen the run end and
// one whole replay came after that, nothing is fetched again until a refresh, another attach or
// a new run of the kernel.
TEST_F(Workers, AFinishedRunsLogIsFetchedOnceMoreThenOnlyWhenAskedFor) {
  kaggle.add_kernel({.ref = "tester/alpha",
                     .states = {"COMPLETE"},
                     .log_events = numbered_events(3),
                     .log_form = testing_support::LogForm::Finished});
  state.attach("tester/alpha");
  auto polled = [this](Kind kind) {
    ASSERT_TRUE(state.set_status_for(state.attachment().generation, {.status = service::RunState(kind)}));
  };
  polled(Kind::Running);
  bool refreshed = false;
  bool attached = false;
  bool rerun = false;
  std::vector<std::size_t> fetched;  // stream requests by then
  clock.on_sleep([&](double now) {
    if (now >= 1 && !state.run_finished()) polled(Kind::Complete);  // seen ending mid-follow
    if (now >= 10 && !refreshed) {
      refreshed = true;
      fetched.push_back(kaggle.count("/v1/kernels/logs/stream/"));
      state.request_refresh();
    }
    if (now >= 20 && !attached) {
      attached = true;
      fetched.push_back(kaggle.count("/v1/kernels/logs/stream/"));
      state.attach("tester/alpha");
      polled(Kind::Complete);
    }
    if (now >= 26 && !rerun) {
      rerun = true;
      fetched.push_back(kaggle.count("/v1/kernels/logs/stream/"));
      polled(Kind::Running);  // run again from elsewhere: followed as any running run
    }
    if (now >= 30) state.quit();
  });
  stream(state, service, pace);
  fetched.push_back(kaggle.count("/v1/kernels/logs/stream/"));
  // The follow while running, the replay after the end; one for the refresh; one for the
  // attach; then every pause while the new run goes (at 26 and 28).
  EXPECT_EQ(fetched, (std::vector<std::size_t>{2, 3, 4, 6}));
  EXPECT_EQ(log(), lines(1, 3));
  EXPECT_EQ(state.snapshot().error, "");
}

// A finished run whose stream closes before END_OF_LOG: its last event, which may begin a token,
// has nothing after it to wait for, and is shown. One cut in the middle of a line holds that
// event back: the log is read once more, to its end. Only once: a stream cut there every time
// is not fetched again and again.
TEST_F(Workers, AFinishedRunsLastEventThatMayBeginATokenIsShown) {
  struct Case {
    const char* name;
    FakeKernel kernel;
    std::vector<std::string> shown;
    std::size_t fetches;
  };
  const Case cases[] = {
      {"closed between lines",
       {.ref = "tester/between", .states = {"COMPLETE"}, .log_events = {event("line 1\n"), event("peak memory 512 K")},
        .end_of_log = false},
       {"line 1", "peak memory 512 K"},
       1},
      {"cut in the middle of the next line",
       {.ref = "tester/cut",
        .states = {"COMPLETE"},
        .log_events = {event("line 1\n"), event("peak memory 512 K"), event("done\n")},
        .stream_ends = {2},
        .ends_mid_line = true},
       {"line 1", "peak memory 512 K", "done"},
       2},
      {"cut in the middle of the next line every time",
       {.ref = "tester/always",
        .states = {"COMPLETE"},
        .log_events = {event("line 1\n"), event("peak memory 512 K"), event("done\n")},
        .stream_ends = std::vector<std::size_t>(10, 2),
        .ends_mid_line = true},
       {"line 1"},
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kaggle.add_kernel(c.kernel);
    DashboardState fresh;
    FakeClock time;
    ClockPace paced(time);
    time.on_sleep([&](double now) {
      if (now >= 10) fresh.quit();
    });
    fresh.attach(c.kernel.ref);
    ASSERT_TRUE(fresh.set_status_for(fresh.attachment().generation, {.status = service::RunState(Kind::Complete)}));
    const std::size_t before = kaggle.count("/v1/kernels/logs/stream/");
    stream(fresh, service, paced);
    EXPECT_EQ(fresh.snapshot().logs.lines(), c.shown);
    EXPECT_EQ(kaggle.count("/v1/kernels/logs/stream/") - before, c.fetches);
  }
}

// With every status request failing the run's end is never seen: from the second replay in a
// row that brings nothing new, each waits twice as long before the next; following again or a
// refresh asks again at once.
TEST_F(Workers, WithoutAStatusAnswerAReplayThatBringsNothingNewWaitsLongerEachTime) {
  kaggle.add_kernel({.ref = "tester/alpha",
                     .states = {"COMPLETE"},
                     .log_events = numbered_events(3),
                     .log_form = testing_support::LogForm::Finished});
  state.attach("tester/alpha");
  bool refreshed = false;
  std::vector<std::size_t> fetched;  // stream requests by then
  clock.on_sleep([&](double now) {
    if (now >= 20 && now < 21 && state.following()) state.toggle_follow();
    if (now >= 21 && !state.following()) state.toggle_follow();
    if (now >= 40 && !refreshed) {
      refreshed = true;
      fetched.push_back(kaggle.count("/v1/kernels/logs/stream/"));
      state.request_refresh();
    }
    if (now >= 50) state.quit();
  });
  stream(state, service, pace);
  fetched.push_back(kaggle.count("/v1/kernels/logs/stream/"));
  // At 0, 2, 4, 8 and 16; following again at 21, then 23, 27 and 35; the refresh at 40, then
  // 42 and 46.
  EXPECT_EQ(fetched, (std::vector<std::size_t>{9, 12}));
  EXPECT_EQ(log(), lines(1, 3));
  EXPECT_EQ(state.snapshot().error, "");
}

// A kernel that runs again after its run was seen to end writes a new log: the pane shows it
// from its first line, none of it skipped for the lines the last run showed.
TEST_F(Workers, AKernelThatRunsAgainShowsItsNewLogFromTheStart) {
  kaggle.add_kernel({.ref = "tester/alpha",
                     .states = {"COMPLETE"},
                     .log_events = numbered_events(4),
                     .log_form = testing_support::LogForm::Finished});
  state.attach("tester/alpha");
  ASSERT_TRUE(state.set_status_for(state.attachment().generation, {.status = service::RunState(Kind::Complete)}));
  bool rerun = false;
  clock.on_sleep([&](double now) {
    if (now >= 10 && !rerun) {
      rerun = true;
      EXPECT_EQ(log(), lines(1, 4));
      kaggle.add_kernel({.ref = "tester/alpha",
                         .states = {"RUNNING"},
                         .log_events = {event("again 1\n"), event("again 2\n")}});
      state.set_status_for(state.attachment().generation, {.status = service::RunState(Kind::Running)});
    }
    if (now >= 20) state.quit();
  });
  stream(state, service, pace);
  EXPECT_EQ(log(), (std::vector<std::string>{"again 1", "again 2"}));
}

// The poller may see the run end and the kernel run again while the streamer waits between two
// attaches: the new run's log still shows from its first line.
TEST_F(Workers, ARunSeenEndingOnlyByThePollerStillStartsTheNewLogAfresh) {
  kaggle.add_kernel({.ref = "tester/alpha", .states = {"RUNNING"}, .log_events = numbered_events(4)});
  state.attach("tester/alpha");
  ASSERT_TRUE(state.set_status_for(state.attachment().generation, {.status = service::RunState(Kind::Running)}));
  bool rerun = false;
  clock.on_sleep([&](double now) {
    if (now >= 1 && !rerun) {
      rerun = true;
      EXPECT_EQ(log(), lines(1, 4));
      const std::uint64_t generation = state.attachment().generation;
      state.set_status_for(generation, {.status = service::RunState(Kind::Complete)});
      kaggle.add_kernel({.ref = "tester/alpha",
                         .states = {"RUNNING"},
                         .log_events = {event("again 1\n"), event("again 2\n")}});
      state.set_status_for(generation, {.status = service::RunState(Kind::Running)});
    }
    if (now >= 10) state.quit();
  });
  stream(state, service, pace);
  EXPECT_EQ(log(), (std::vector<std::string>{"again 1", "again 2"}));
}

// The kernel run again from elsewhere while no poll saw its run end: the replay is not the log
// shown, and the pane shows the new run's log from its first line, never joined to the old one.
TEST_F(Workers, AKernelRunAgainUnseenByThePollerStillShowsItsNewLogFromTheStart) {
  std::vector<base::Json> again;
  for (int i = 1; i <= 6; ++i) again.push_back(event("again " + std::to_string(i) + "\n"));
  const FakeKernel other{.states = {"RUNNING"}, .log_events = again};
  for (const bool midway : {false, true}) {
    const std::string ref = midway ? "tester/midway" : "tester/between";
    FakeKernel first{.ref = ref, .states = {"RUNNING"}, .log_events = numbered_events(4)};
    if (midway) {  // while the old run's stream is open
      first.midway_after = 2;
      first.midway = [this, ref, &other] { kaggle.run_again(ref, other); };
    }
    kaggle.add_kernel(first);
    if (!midway) kaggle.run_again_at(ref, {{2, other}});  // between two attaches
    DashboardState fresh;
    FakeClock time;
    ClockPace paced(time);
    time.on_sleep([&](double now) {
      if (now >= 10) fresh.quit();
    });
    fresh.attach(ref);
    stream(fresh, service, paced);
    EXPECT_EQ(fresh.snapshot().logs.lines(),
              (std::vector<std::string>{"again 1", "again 2", "again 3", "again 4", "again 5", "again 6"}))
        << midway;
    EXPECT_EQ(fresh.snapshot().error, "");
  }
}

// The kernel run again elsewhere before its run was seen to end, its new run printing lines the
// pane already shows: only the version the notebook list names tells it, and the pane then shows
// it from its first line. A list naming the same version again, one answered before the run
// shown began, or one naming a number below 1 (no number) before the run's own, starts nothing
// afresh. When the first list after the attach came only after lines were shown, and names a
// later version than the list before, nothing tells whether the lines shown are one run's: the
// pane is marked so (the run may have been pushed before the attach, or after the lines).
TEST_F(Workers, AKernelRunAgainWithTheLinesShownIsToldByItsListedVersion) {
  enum class Again { Never, WhileShown, BeforeAttach, NumberComes, BeforeTheFirstListAfterTheAttach };
  struct Case {
    const char* ref;
    Again again;
    std::vector<std::string> handed;  // every line the streamer gave the pane, in order
    std::vector<std::string> pane;
    bool marked = false;
    int new_lines = 2;  // the new run has so far printed the first lines the old one did
  };
  const Case cases[] = {
      {"tester/again", Again::WhileShown, {"line 1", "line 2", "line 3", "line 4", "line 1", "line 2"}, lines(1, 2)},
      {"tester/same", Again::Never, lines(1, 4), lines(1, 4)},
      {"tester/stale", Again::BeforeAttach, lines(1, 2), lines(1, 2), true},
      {"tester/unnumbered", Again::NumberComes, lines(1, 4), lines(1, 4)},
      {"tester/unlisted", Again::BeforeTheFirstListAfterTheAttach, lines(1, 6), lines(1, 6), true, 6},
  };
  for (const Case& c : cases) {
    const FakeKernel kernel{.ref = c.ref, .states = {"RUNNING"}, .log_events = numbered_events(4)};
    if (c.again == Again::NumberComes) {
      FakeKernel unnumbered = kernel;
      unnumbered.version = -1;  // a 0 Kaggle leaves out of its answer
      kaggle.add_kernel(unnumbered);
    } else {
      kaggle.add_kernel(kernel);
    }
    DashboardState fresh;
    FakeClock time;
    ClockPace paced(time);
    std::vector<std::string> handed;
    Service recording = service;
    recording.stream_logs = [&](const std::string& ref, const service::OnLine& on_line,
                                const service::StreamOptions& options) {
      return service.stream_logs(
          ref,
          [&](const std::string& line) {
            handed.push_back(line.substr(0, line.find('\n')));
            on_line(line);
          },
          options);
    };
    auto run_again = [&] { kaggle.run_again(c.ref, {.states = {"RUNNING"}, .log_events = numbered_events(c.new_lines)}); };
    auto answer_list = [&] { fresh.set_notebooks(service.list_notebooks()); };
    if (c.again == Again::BeforeAttach || c.again == Again::BeforeTheFirstListAfterTheAttach) {
      answer_list();  // names the version before it
    }
    if (c.again == Again::BeforeAttach) run_again();
    bool rerun = false;
    time.on_sleep([&](double now) {
      if (now >= 2 && fresh.listed_version().lists == 0) answer_list();
      if (now >= 4 && !rerun) {
        rerun = true;
        if (c.again == Again::WhileShown || c.again == Again::BeforeTheFirstListAfterTheAttach) run_again();
        if (c.again == Again::NumberComes) kaggle.add_kernel(kernel);  // the same run, its number listed now
      }
      if (now >= 6 && fresh.listed_version().lists == 1) answer_list();
      if (now >= 10) fresh.quit();
    });
    fresh.attach(c.ref);
    ASSERT_TRUE(fresh.set_status_for(fresh.attachment().generation, {.status = service::RunState(Kind::Running)}));
    stream(fresh, recording, paced);
    EXPECT_EQ(handed, c.handed) << c.ref;
    EXPECT_EQ(fresh.snapshot().logs.lines(), c.pane) << c.ref;
    EXPECT_EQ(fresh.snapshot().log_unconfirmed, c.marked) << c.ref;
  }
}

// A finished run's log stream answers with no log in it (204): that is no whole log, and it is
// asked for again, less and less often, until it comes.
TEST_F(Workers, AnAnswerWithNoLogInItIsAskedForAgain) {
  kaggle.add_kernel({.ref = "tester/alpha",
                     .states = {"COMPLETE"},
                     .log_events = numbered_events(3),
                     .log_form = testing_support::LogForm::Finished});
  kaggle.script("/v1/kernels/logs/stream/", Reply{.status = 204, .body = "", .content_type = ""}, 3);
  state.attach("tester/alpha");
  ASSERT_TRUE(state.set_status_for(state.attachment().generation, {.status = service::RunState(Kind::Complete)}));
  quit_at(120);
  stream(state, service, pace);
  EXPECT_EQ(log(), lines(1, 3));
  // Asked four times in two minutes: the waits between grow.
  EXPECT_EQ(kaggle.count("/v1/kernels/logs/stream/"), 4u);
}

// Kaggle gives a queued run no log stream yet: the streamer keeps asking and shows no error,
// and streams once the run is running.
TEST_F(Workers, AQueuedRunsMissingStreamIsNoErrorAndIsAskedForAgain) {
  kaggle.add_kernel({.ref = "tester/alpha", .states = {"QUEUED"}, .log_events = numbered_events(3)});
  state.attach("tester/alpha");
  const auto generation = state.attachment().generation;
  ASSERT_TRUE(state.set_status_for(generation, {.status = service::RunState(Kind::Queued)}));
  clock.on_sleep([&](double now) {
    if (now >= 2 * STREAM_RETRY) {
      kaggle.add_kernel({.ref = "tester/alpha", .states = {"RUNNING"}, .log_events = numbered_events(3)});
      state.set_status_for(generation, {.status = service::RunState(Kind::Running)});
    }
    if (now >= 3 * STREAM_RETRY) state.quit();
  });
  stream(state, service, pace);
  EXPECT_EQ(state.snapshot().error, "");
  EXPECT_GE(kaggle.count("/v1/kernels/logs/stream/"), 3u);
  EXPECT_EQ(log(), lines(1, 3));
}

TEST_F(Workers, APauseThenResumeNeverShowsALineTwice) {
  kaggle.add_kernel({.ref = "tester/alpha", .states = {"RUNNING"}, .log_events = numbered_events(6)});
  state.attach("tester/alpha");
  int delivered = 0;
  service.stream_logs = [&](const std::string& ref, const service::OnLine& on_line, const service::StreamOptions& options) {
    return service::stream_logs(
        ref,
        [&](const std::string& line) {
          on_line(line);
          if (++delivered == 2) state.toggle_follow();  // f pressed while lines arrive
        },
        options);
  };
  clock.on_sleep([this](double now) {
    if (now >= 3 && !state.following()) state.toggle_follow();
    if (now >= 8) state.quit();
  });
  stream(state, service, pace);
  EXPECT_EQ(log(), lines(1, 6));
}

TEST_F(Workers, AnAttachNeverShowsThePreviousKernelsLines) {
  kaggle.add_kernel({.ref = "tester/alpha", .states = {"RUNNING"}, .log_events = numbered_events(4)});
  kaggle.add_kernel({.ref = "tester/beta", .states = {"RUNNING"}, .log_events = {event("beta 1\n"), event("beta 2\n")}});
  state.attach("tester/alpha");
  service.stream_logs = [&](const std::string& ref, const service::OnLine& on_line, const service::StreamOptions& options) {
    return service::stream_logs(
        ref,
        [&](const std::string& line) {
          // Enter on beta lands between the stream's stop test and this line's append.
          if (line == "line 2\n") state.attach("tester/beta");
          on_line(line);
        },
        options);
  };
  quit_at(3);
  stream(state, service, pace);
  EXPECT_EQ(log(), (std::vector<std::string>{"beta 1", "beta 2"}));
}

TEST_F(Workers, StreamerEndsOnARefusedLoginOrAClientThatCannotStream) {
  kaggle.add_kernel({.ref = "tester/alpha", .states = {"RUNNING"}, .log_events = numbered_events(2)});
  state.attach("tester/alpha");
  int calls = 0;
  service.stream_logs = [&](const std::string&, const service::OnLine&, const service::StreamOptions&) -> std::size_t {
    ++calls;
    throw kaggle::MissingOperation("kernels_logs_stream");
  };
  quit_at(30);
  stream(state, service, pace);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(state.snapshot().error, NO_STREAMING_LINE);

  DashboardState refused(std::nullopt, "tester/alpha");
  env.set("KAGGLE_KEY", "not-the-key");
  stream(refused, kaggle_service(), pace);
  EXPECT_EQ(refused.snapshot().fatal.rfind("log stream: ❌  Kaggle auth failed: ", 0), 0u) << refused.snapshot().fatal;
}

TEST(WorkerLines, FatalAndBrief) {
  struct Case {
    base::ProcessExit exit;
    const char* line;
  };
  const Case cases[] = {
      {base::ProcessExit(std::string("\n\n  ❌  Kaggle auth failed: 401  \n  see ~/.kaggle\n")), "❌  Kaggle auth failed: 401"},
      {base::ProcessExit(), "Kaggle refused the request — try tovrin auth --status"},
      {base::ProcessExit(3), "Kaggle refused the request — try tovrin auth --status"},
      {base::ProcessExit(std::string(" \n\t ")), "Kaggle refused the request — try tovrin auth --status"},
  };
  for (const Case& c : cases) EXPECT_EQ(fatal(c.exit), c.line);
  EXPECT_EQ(brief(std::runtime_error("first\nsecond")), "runtime_error: first");
  EXPECT_EQ(brief(base::ValueError("  ")), "ValueError");
  service::LogStreamInterrupted cut(3, std::make_exception_ptr(kaggle::NetworkError("connection reset\nmore")));
  EXPECT_EQ(brief(cut), "LogStreamInterrupted: connection reset");
}

}  // namespace
}  // namespace dashboard
