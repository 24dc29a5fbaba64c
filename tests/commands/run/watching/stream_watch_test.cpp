// The watch of a pushed run against the fake Kaggle, with real threads: the watching thread
// polls on its own fake clock, the streamer pauses on another, the log comes over HTTP.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

#include "base/threads.h"
#include "commands/run/watching/stream_event.h"
#include "commands/run/watching/stream_watch.h"
#include "commands/run/watching/streamers.h"
#include "service/service_fixture.h"
#include "ui/capture.h"
#include "ui/json.h"

namespace {

using Kind = service::RunState::Kind;
using commands::watching::Event;

using service_test::event;
using service_test::numbered_events;
using service_test::REF;
using testing_support::FakeClock;
using testing_support::FakeKernel;
using testing_support::Reply;
using watching_test::streamers_end;

size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// "line 1\n" … "line n\n", each exactly once and in order.
void expect_each_line_once(const std::string& out, int n) {
  size_t at = 0;
  for (int i = 1; i <= n; ++i) {
    std::string line = "line " + std::to_string(i) + "\n";
    EXPECT_EQ(count_of(out, line), 1u) << line << " in\n" << out;
    auto found = out.find(line, at);
    EXPECT_NE(found, std::string::npos) << line << " out of order in\n" << out;
    if (found != std::string::npos) at = found;
  }
}


class StreamWatch : public service_test::ServiceTest {
 protected:
  commands::watching::WatchOptions options(long long timeout = 86400) {
    return {.timeout = timeout, .poll_interval = 15, .clock = &clock, .stream_clock = &stream_clock};
  }
  void TearDown() override {
    EXPECT_TRUE(streamers_end()) << "a streamer outlived its watch";
    ServiceTest::TearDown();
  }
  FakeClock stream_clock;
};

TEST_F(StreamWatch, CompletedRunPrintsEveryLineOnceAndOneTransition) {
  auto events = numbered_events(5);
  events.insert(events.begin() + 1, event("[tovrin] cell tracker ready (3 cells)\n"));
  events.push_back(event("\n"));
  events.push_back(event(""));
  kaggle.add_kernel({.ref = REF, .states = {"QUEUED", "QUEUED", "RUNNING", "COMPLETE"}, .log_events = events});
  ui::Capture cap;
  service::StatusRecord final = commands::watching::stream_and_watch(REF, options());
  EXPECT_EQ(final.status.kind(), Kind::Complete);
  expect_each_line_once(cap.out(), 5);
  EXPECT_EQ(count_of(cap.out(), "✓ complete"), 1u) << cap.out();
  EXPECT_EQ(count_of(cap.out(), "queued") + count_of(cap.out(), "running"), 0u) << cap.out();
  EXPECT_EQ(count_of(cap.out(), "  [tovrin] cell tracker ready (3 cells)\n"), 1u) << cap.out();
  EXPECT_EQ(count_of(cap.out(), "\n\n\n"), 0u) << "empty events print nothing:\n" << cap.out();
  EXPECT_EQ(clock.sleeps(), (std::vector<double>{15, 15, 15}));
}

TEST_F(StreamWatch, CancelledRunShowsBothChangesThenReturns) {
  kaggle.add_kernel({.ref = REF, .states = {"RUNNING", "CANCEL_REQUESTED", "CANCEL_ACKNOWLEDGED"}});
  ui::Capture cap;
  EXPECT_EQ(commands::watching::stream_and_watch(REF, options()).status.kind(), Kind::Cancelled);
  EXPECT_EQ(count_of(cap.out(), "◐ cancelling"), 1u) << cap.out();
  EXPECT_EQ(count_of(cap.out(), "■ cancelled"), 1u) << cap.out();
  EXPECT_LT(cap.out().find("cancelling"), cap.out().find("■ cancelled"));
}

TEST_F(StreamWatch, StreamCutTwiceLosesAndRepeatsNothing) {
  // The run ends only once the third connection is open, so both cuts happen in the stream.
  kaggle.add_kernel({.ref = REF,
                     .states = {"RUNNING", "COMPLETE"},
                     .hold_until_streams = 3,
                     .log_events = numbered_events(10),
                     .stream_cuts = {3, 6}});
  ui::Capture cap;
  EXPECT_EQ(commands::watching::stream_and_watch(REF, options()).status.kind(), Kind::Complete);
  expect_each_line_once(cap.out(), 10);
  EXPECT_EQ(count_of(cap.out(), "reconnecting"), 0u) << "each cut brought new lines:\n" << cap.out();
  auto pauses = stream_clock.sleeps();
  ASSERT_GE(pauses.size(), 2u);
  EXPECT_EQ(pauses[0], 2);
  EXPECT_EQ(pauses[1], 2);
}

TEST_F(StreamWatch, CleanEndsReattachWithGrowingPausesAndNoReplay) {
  // A stream cut cleanly while the run goes on, again and again.
  kaggle.add_kernel({.ref = REF, .states = {"RUNNING", "COMPLETE"}, .hold_until_streams = 5, .log_events = numbered_events(2)});
  ui::Capture cap;
  EXPECT_EQ(commands::watching::stream_and_watch(REF, options()).status.kind(), Kind::Complete);
  expect_each_line_once(cap.out(), 2);
  auto pauses = stream_clock.sleeps();
  ASSERT_GE(pauses.size(), 4u);
  EXPECT_EQ(std::vector<double>(pauses.begin(), pauses.begin() + 4), (std::vector<double>{2, 5, 10, 10}));
}

TEST_F(StreamWatch, AShortReplayOfARunningRunPrintsNothingTwice) {
  // Closed early after 6 events, then after 3 of the replay; the run ends once a third is open.
  kaggle.add_kernel({.ref = REF,
                     .states = {"RUNNING", "COMPLETE"},
                     .hold_until_streams = 3,
                     .log_events = numbered_events(8),
                     .stream_ends = {6, 3}});
  ui::Capture cap;
  EXPECT_EQ(commands::watching::stream_and_watch(REF, options()).status.kind(), Kind::Complete);
  expect_each_line_once(cap.out(), 8);
}

TEST_F(StreamWatch, StreamFailingWithoutProgressGivesUpAtTheFifthAndPollingGoesOn) {
  kaggle.add_kernel({.ref = REF, .states = {"RUNNING"}, .log_events = numbered_events(3), .stream_cuts = {0, 0, 0, 0, 0}});
  ui::Capture cap;
  service::StatusRecord final = commands::watching::stream_and_watch(REF, options(3600));
  EXPECT_EQ(final.status.kind(), Kind::Timeout);
  EXPECT_EQ(final.failure, "Timed out after 3600s");
  for (int attempt : {2, 3, 4}) {
    EXPECT_EQ(count_of(cap.out(), "Log stream reconnecting… (attempt " + std::to_string(attempt) + ")"), 1u) << cap.out();
  }
  EXPECT_EQ(count_of(cap.out(), "reconnecting"), 3u) << cap.out();
  EXPECT_EQ(count_of(cap.out(), "⚠  Log stream lost after 5 retries — continuing status poll."), 1u) << cap.out();
  EXPECT_EQ(stream_clock.sleeps(), (std::vector<double>{2, 2, 2, 2}));
  EXPECT_EQ(count_of(cap.out(), "line "), 0u);
}

// Whether any of the live log came through, and whether it was read to its end once the run
// had ended, for the ending to say when it was not.
TEST_F(StreamWatch, SaysWhetherTheLiveLogCameThrough) {
  struct Row {
    const char* name;
    std::size_t streams;  // connections opened before the run ends
    std::vector<std::size_t> cuts;
    int events;
    bool reached;
    bool to_end;
    int shown;  // the lines printed
  } rows[] = {
      {"an empty log streamed", 0, {}, 0, true, true, 0},
      {"the streamer gives up and the drain brings the log", 5, {0, 0, 0, 0, 0}, 3, true, true, 3},
      {"every attempt fails, the drain's too", 5, {0, 0, 0, 0, 0, 0}, 3, false, false, 0},
      {"two lines, then every attempt fails", 6, {2, 0, 0, 0, 0, 0, 0}, 5, true, false, 2},
  };
  int row = 0;
  for (const auto& r : rows) {
    const std::string ref = "tester/row-" + std::to_string(++row);  // the fake counts connections by kernel
    kaggle.add_kernel({.ref = ref,
                       .states = {"RUNNING", "COMPLETE"},
                       .hold_until_streams = r.streams,
                       .log_events = numbered_events(r.events),
                       .stream_cuts = r.cuts});
    ui::Capture cap;
    bool reached = !r.reached;
    bool to_end = !r.to_end;
    auto o = options();
    o.log_reached = &reached;
    o.log_to_end = &to_end;
    EXPECT_EQ(commands::watching::stream_and_watch(ref, o).status.kind(), Kind::Complete) << r.name;
    EXPECT_EQ(reached, r.reached) << r.name;
    EXPECT_EQ(to_end, r.to_end) << r.name;
    expect_each_line_once(cap.out(), r.shown);
    EXPECT_EQ(count_of(cap.out(), "line "), static_cast<std::size_t>(r.shown)) << r.name << "\n" << cap.out();
    ASSERT_TRUE(streamers_end()) << r.name;
  }
}

// The run's last event may end in what begins a token, and wait for the next; a stream that
// closes then, without its end, drops it. The last read, once the run has ended, brings it unless
// cut in the middle of a line: the log was read to its end only if a read brought it.
TEST_F(StreamWatch, ALastEventHeldBackAsTheStreamClosedIsShownOrTheLogIsNotWhole) {
  const std::vector<base::Json> log = {event("line 1\n"), event("saved in 3 k")};
  for (const bool every_stream : {false, true}) {
    const std::string ref = every_stream ? "tester/every-stream" : "tester/first-stream";
    kaggle.add_kernel({.ref = ref,
                       .states = {"RUNNING", "COMPLETE"},
                       .hold_until_streams = 1,  // the streamer, not the last read, takes the first
                       .log_events = log,
                       .stream_ends = std::vector<std::size_t>(every_stream ? 10000 : 1, 2),
                       .ends_mid_line = every_stream});
    ui::Capture cap;
    bool to_end = every_stream;
    auto o = options();
    o.log_to_end = &to_end;
    EXPECT_EQ(commands::watching::stream_and_watch(ref, o).status.kind(), Kind::Complete);
    EXPECT_EQ(to_end, !every_stream) << every_stream;
    EXPECT_EQ(count_of(cap.out(), "line 1\n"), 1u) << cap.out();
    EXPECT_EQ(count_of(cap.out(), "saved in 3 k\n"), every_stream ? 0u : 1u) << cap.out();
    ASSERT_TRUE(streamers_end());
  }
}

// The kernel pushed again from elsewhere while its run is watched: the log shown is the pushed
// run's alone, one line says why it stops, and the watch ends there, saying so.
TEST_F(StreamWatch, ALogThatTurnsOutAnotherRunsEndsTheWatch) {
  const std::string replaced_line =
      "⚠  The kernel was run again elsewhere: the live log is now another run's, so it stops here.\n";
  std::vector<base::Json> others;
  for (int i = 1; i <= 5; ++i) others.push_back(event("other " + std::to_string(i) + "\n"));
  const FakeKernel other{.states = {"RUNNING"}, .log_events = others};
  struct Row {
    const char* name;
    std::map<std::size_t, FakeKernel> runs;  // by the stream request that finds the kernel run again
    std::size_t midway;                      // else: after so many events of the open stream
    std::vector<std::size_t> cuts;           // the pushed run's stream connections
    bool run_again_at_first_poll;            // else: when the streamer has given up
  } rows[] = {
      {"between two attachments", {{2, other}}, 0, {}, false},
      {"while the old stream is open", {}, 4, {}, false},
      // The streamer has given up; the last look after the end finds the other run's log.
      {"after the run ended, before the watch saw it end", {}, 0, {7, 0, 0, 0, 0, 0}, true},
  };
  int row = 0;
  for (const auto& r : rows) {
    const std::string ref = "tester/again-" + std::to_string(++row);
    FakeKernel first{.ref = ref, .states = {"RUNNING"}, .log_events = numbered_events(7), .stream_cuts = r.cuts};
    if (r.midway) {
      first.midway_after = r.midway;
      first.midway = [this, ref, &other] { kaggle.run_again(ref, other); };
    }
    kaggle.add_kernel(first);
    kaggle.run_again_at(ref, r.runs);
    // The first poll is answered only once the streamer has ended, so the watch cannot run out
    // of polls first.
    kaggle.during("GetKernelSessionStatus", [&](const auto&) {
      ASSERT_TRUE(streamers_end());
      if (r.run_again_at_first_poll) kaggle.run_again(ref, {.states = {"COMPLETE"}, .log_events = others});
    });
    ui::Capture cap;
    bool replaced = false;
    bool to_end = true;
    auto o = options();
    o.run_replaced = &replaced;
    o.log_to_end = &to_end;
    commands::watching::stream_and_watch(ref, o);
    EXPECT_TRUE(replaced) << r.name;
    EXPECT_FALSE(to_end) << r.name;
    expect_each_line_once(cap.out(), 7);
    EXPECT_EQ(count_of(cap.out(), "other 1"), 0u) << r.name << "\n" << cap.out();
    EXPECT_EQ(count_of(cap.out(), replaced_line), 1u) << r.name << "\n" << cap.out();
    EXPECT_TRUE(cap.out().ends_with(replaced_line)) << r.name << "\n" << cap.out();
    ASSERT_TRUE(streamers_end()) << r.name;
  }
}

// A version check that took what was left of the budget, answered or failed: the run's state is
// asked once more, and the run's own ending stands.
TEST_F(StreamWatch, AVersionCheckThatSpentTheBudgetLeavesTheRunItsEnding) {
  struct Row {
    const char* name;
    Reply check;
    std::string end;
    Kind kind;
  } rows[] = {
      {"answered, completed", Reply::json({{"metadata", {{"currentVersionNumber", 1}}}}), "COMPLETE", Kind::Complete},
      {"failed, completed", Reply::error(404, "Not found"), "COMPLETE", Kind::Complete},
      {"failed, failed", Reply::error(404, "Not found"), "ERROR", Kind::Error},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    kaggle.add_kernel({.ref = REF, .states = {"RUNNING", r.end}});
    // No stream opens, so the watch alone asks about the version.
    kaggle.script("/v1/kernels/logs/stream/", Reply::error(500, "Internal error"), 50);
    kaggle.script("GetKernel", r.check, 5);
    kaggle.during("GetKernel", [this](const auto&) { clock.advance(600); });
    ui::Capture cap;
    auto o = options(60);
    o.version = std::make_shared<commands::watching::RunVersion>(commands::watching::PushedRun{REF, 1});
    EXPECT_EQ(commands::watching::stream_and_watch(REF, o).status.kind(), r.kind) << cap.out() << cap.err();
    ASSERT_TRUE(streamers_end());
    kaggle.forget_scripts();
  }
}

// Kaggle holds the version questions: neither the watch nor the streamer waits for them longer
// than their budget lets. The log is shown whole, the run ends complete, and an answer that
// would have come after the kernel was pushed again counts for nothing.
TEST_F(StreamWatch, HeldVersionQuestionsAreNotWaitedFor) {
  kaggle.add_kernel({.ref = REF, .states = {"RUNNING", "COMPLETE"}, .hold_until_streams = 1, .log_events = numbered_events(2)});
  kaggle.script("GetKernel", Reply::held(30), 10);
  Event watched;
  std::thread pushed_again([&] {
    if (!watched.wait_real(base::seconds(10))) kaggle.run_again(REF, {.states = {"COMPLETE"}});
  });
  ui::Capture cap;
  bool reached = false;
  bool to_end = false;
  bool replaced = true;
  auto o = options();
  o.log_reached = &reached;
  o.log_to_end = &to_end;
  o.run_replaced = &replaced;
  o.version = std::make_shared<commands::watching::RunVersion>(commands::watching::PushedRun{REF, 1},
                                                               commands::watching::CheckBudget{.seconds = 0.4, .line_grace = 0.2});
  const Kind kind = commands::watching::stream_and_watch(REF, o).status.kind();
  watched.set();
  pushed_again.join();
  EXPECT_EQ(kind, Kind::Complete) << cap.out() << cap.err();
  EXPECT_FALSE(replaced);
  EXPECT_TRUE(reached && to_end) << cap.out() << cap.err();
  expect_each_line_once(cap.out(), 2);
  kaggle.forget_scripts();
}

TEST_F(StreamWatch, ASingle500IsAskedAgainAndLeavesNoTrace) {
  kaggle.add_kernel({.ref = REF, .states = {"RUNNING", "COMPLETE"}});
  kaggle.script("GetKernelSessionStatus", Reply::json({{"status", "RUNNING"}}));
  kaggle.script("GetKernelSessionStatus", Reply::error(500, "Internal error").header("Retry-After", "0"));
  ui::Capture cap;
  EXPECT_EQ(commands::watching::stream_and_watch(REF, options()).status.kind(), Kind::Complete);
  EXPECT_EQ(kaggle.count("GetKernelSessionStatus"), 4u);
  EXPECT_EQ(clock.sleeps(), (std::vector<double>{15, 15})) << "asked again within the poll";
  EXPECT_EQ(cap.err(), "");
  EXPECT_EQ(count_of(cap.out(), "Internal error"), 0u) << cap.out();
}

// Kaggle's status service down for good: the watch says so once, not at every poll, and its
// timeout record says the polls failed (the run's state is unknown, not still running).
TEST_F(StreamWatch, PollsThatKeepFailingAreSaidOnceAndEndInAnUnknownState) {
  kaggle.add_kernel({.ref = REF,
                     .states = {"RUNNING", "COMPLETE"},
                     .status_errors = 3,
                     .status_errors_retry_after = 0});
  kaggle.script("GetKernelSessionStatus", Reply::json({{"status", "RUNNING"}}));
  ui::Capture cap;
  service::StatusRecord recovered = commands::watching::stream_and_watch(REF, options());
  EXPECT_EQ(recovered.status.kind(), Kind::Complete);
  EXPECT_TRUE(count_of(cap.out(), "⚠  Status request failed (1 in a row): 500 Internal Server Error: Internal error — "
                                  "still waiting.\n") == 1 &&
              count_of(cap.out(), "ℹ  Kaggle answers status requests again, after 1 failed in a row.\n") == 1)
      << cap.out();

  kaggle.add_kernel({.ref = REF,
                     .states = {"RUNNING"},
                     .status_errors = FakeKernel::EVERY_ONE,
                     .status_errors_retry_after = 0});
  kaggle.script("GetKernelSessionStatus", Reply::json({{"status", "RUNNING"}}));
  ui::Capture down;
  service::StatusRecord final = commands::watching::stream_and_watch(REF, options(60));
  EXPECT_EQ(final.status.kind(), Kind::Timeout);
  EXPECT_EQ(final.failed_polls, (service::FailedPolls{4, "500 Internal Server Error: Internal error"}));
  EXPECT_EQ(count_of(down.out(), "Status request failed"), 1u) << down.out();
  EXPECT_EQ(count_of(down.out(), "answers status requests again"), 0u) << down.out();
}

TEST_F(StreamWatch, ARefusedSignInEndsTheWatch) {
  kaggle.add_kernel({.ref = REF, .states = {"RUNNING"}});
  // Refused, and refused again after the fresh sign-in.
  kaggle.script("GetKernelSessionStatus", Reply::error(403, "Permission 'kernels.get' was denied"), 2);
  ui::Capture cap;
  auto refused = refusal([&] { commands::watching::stream_and_watch(REF, options(3600)); });
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->detail(), "403 Forbidden: Permission 'kernels.get' was denied");
  EXPECT_EQ(kaggle.count("GetKernelSessionStatus"), 2u) << "the watch ended at once";
}

// A queued run has no log stream yet: each request fails after Kaggle's hold, and none of those
// failures counts toward giving up, however long the queue. Once a worker has the run, every
// line shows once.
TEST_F(StreamWatch, AQueuedRunsMissingStreamIsWaitedFor) {
  // Status stays queued until seven stream requests have been tried: more than the streamer's
  // patience for a lost stream.
  kaggle.add_kernel({.ref = REF,
                     .states = {"QUEUED", "RUNNING", "RUNNING", "COMPLETE"},
                     .hold_until_streams = 7,
                     .log_events = numbered_events(3),
                     .queued_stream_hold_seconds = 0.05});
  // One poll for each stream request, so the queue outlasts the streamer's patience; a streamer
  // that asks no more lets the polls run free.
  std::size_t polls = 0;
  bool paced = true;
  clock.on_sleep([&](double) {
    ++polls;
    for (int i = 0; paced && kaggle.count("/v1/kernels/logs/stream/") < polls; ++i) {
      if (i == 200) paced = false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  ui::Capture cap;
  service::StatusRecord final = commands::watching::stream_and_watch(REF, options(600));
  EXPECT_EQ(final.status.kind(), Kind::Complete);
  expect_each_line_once(cap.out(), 3);
  EXPECT_EQ(count_of(cap.out(), "Log stream"), 0u) << cap.out();
  auto streams = kaggle.requests("/v1/kernels/logs/stream/");
  ASSERT_GE(streams.size(), 8u);
  EXPECT_EQ(streams[0].target, "/v1/kernels/logs/stream/tester/my-notebook?waitForLogsUrlSeconds=60");
}

TEST_F(StreamWatch, DeadlineShortensTheLastPauseAndKeepsTheLastRecord) {
  kaggle.add_kernel({.ref = REF, .states = {"RUNNING"}, .failure_message = "still going"});
  ui::Capture cap;
  service::StatusRecord final = commands::watching::stream_and_watch(REF, options(34));
  EXPECT_EQ(final.status.kind(), Kind::Timeout);
  EXPECT_EQ(final.failure, "Timed out after 34s");
  EXPECT_FALSE(final.elapsed);
  EXPECT_EQ(clock.sleeps(), (std::vector<double>{15, 15, 4}));
  EXPECT_EQ(kaggle.count("GetKernelSessionStatus"), 4u);
}

TEST_F(StreamWatch, AWatchStartedPastItsDeadlinePollsOnceAndATerminalStateWins) {
  for (const char* state : {"COMPLETE", "RUNNING"}) {
    kaggle.add_kernel({.ref = REF, .states = {state}});
    auto before = kaggle.count("GetKernelSessionStatus");
    ui::Capture cap;
    auto o = options();
    o.deadline = clock.now() - std::chrono::seconds(1);
    EXPECT_EQ(commands::watching::stream_and_watch(REF, o).status.kind(), state == std::string("COMPLETE") ? Kind::Complete : Kind::Timeout);
    EXPECT_EQ(kaggle.count("GetKernelSessionStatus") - before, 1u) << state;
  }
}

TEST_F(StreamWatch, AStalledKaggleCannotHoldTheWatchPastItsDeadline) {
  kaggle.add_kernel({.ref = REF, .states = {"RUNNING"}});
  kaggle.script("GetKernelSessionStatus", Reply::json({{"status", "RUNNING"}}).after(30));
  ui::Capture cap;
  auto o = options(1);
  o.answer_limit = 0.2;
  o.answer_grace = 0.2;
  service::StatusRecord final = commands::watching::stream_and_watch(REF, o);
  EXPECT_EQ(final.status.kind(), Kind::Timeout);
  // The request may still be on its way on a busy machine; it is never sent twice.
  EXPECT_TRUE(kaggle.wait_for("GetKernelSessionStatus"));
  EXPECT_EQ(kaggle.count("GetKernelSessionStatus"), 1u) << "one request out at a time";
  EXPECT_EQ(clock.sleeps(), (std::vector<double>{1}));
  kaggle.verify();
}

TEST_F(StreamWatch, AReadThatNeverAnswersIsCutAndTheDrainIsBounded) {
  kaggle.add_kernel({.ref = REF, .states = {"RUNNING", "COMPLETE"}, .log_events = numbered_events(2), .event_delay_seconds = 30});
  ui::Capture cap;
  auto o = options();
  o.drain_seconds = 0.2;
  EXPECT_EQ(commands::watching::stream_and_watch(REF, o).status.kind(), Kind::Complete);
  EXPECT_EQ(count_of(cap.out(), "line "), 0u) << cap.out();
  EXPECT_TRUE(streamers_end());
}

TEST_F(StreamWatch, InJsonModeLogLinesAreDocumentsAndTheRestIsOnStandardError) {
  kaggle.add_kernel({.ref = REF,
                     .states = {"RUNNING", "COMPLETE"},
                     .hold_until_streams = 1,
                     .log_events = {event("epoch 1\n"), event("[tovrin] cell tracker ready\n"), event("epoch 2\n")}});
  ui::Capture cap;
  ui::set_json();
  EXPECT_EQ(commands::watching::stream_and_watch(REF, options()).status.kind(), Kind::Complete);
  EXPECT_EQ(cap.out(), "{\"line\": \"epoch 1\"}\n{\"line\": \"epoch 2\"}\n");
  EXPECT_EQ(count_of(cap.err(), "  [tovrin] cell tracker ready\n"), 1u) << cap.err();
  EXPECT_EQ(count_of(cap.err(), "✓ complete"), 1u) << cap.err();
}

TEST_F(StreamWatch, LogLinesKeepColourButLoseOtherControlsOnATerminal) {
  kaggle.add_kernel({.ref = REF,
                     .states = {"RUNNING", "COMPLETE"},
                     .hold_until_streams = 1,
                     .log_events = {event("\x1b[31mred\x1b[0m \x1b]0;title\x07done\n")}});
  ui::Capture cap({.out = {.terminal = true}});
  EXPECT_EQ(commands::watching::stream_and_watch(REF, options()).status.kind(), Kind::Complete);
  EXPECT_NE(cap.out().find("\x1b[31mred"), std::string::npos) << cap.out();
  EXPECT_EQ(cap.out().find("\x1b]0;"), std::string::npos) << cap.out();
}

TEST_F(StreamWatch, TheStreamerIsARegisteredThreadThatEndsWithTheWatch) {
  // A run that never ends: the watch lasts its 240 polls, long after the log was attached.
  kaggle.add_kernel({.ref = REF, .states = {"RUNNING"}, .log_events = numbered_events(1), .event_delay_seconds = 30});
  ui::Capture cap;
  int alive = -1;
  std::thread probe([&] {
    EXPECT_TRUE(kaggle.wait_for("/v1/kernels/logs/stream/"));
    alive = base::threads::count(std::string(commands::watching::LOG_STREAM_THREAD));
  });
  EXPECT_EQ(commands::watching::stream_and_watch(REF, options(3600)).status.kind(), Kind::Timeout);
  probe.join();
  EXPECT_EQ(alive, 1);
  EXPECT_TRUE(streamers_end()) << "the read it was blocked in is cut when the watch ends";
}

}  // namespace
