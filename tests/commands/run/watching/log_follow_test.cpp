// The reconnecting follower of `logs --follow`: its pauses, when it asks whether the run goes
// on, when it gives up, and that no log line is ever printed twice.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <map>

#include "base/error.h"
#include "base/text.h"
#include "commands/run/watching/log_follow.h"
#include "commands/run/watching/log_lines.h"
#include "commands/run/watching/stream_event.h"
#include "commands/run/run_fixture.h"
#include "ui/capture.h"
#include "ui/json.h"

namespace {

using namespace run_test;

class Follow : public RunCommandTest {
 protected:
  /// Follows REF with `fail` deciding which writes fail; returns the notes. Version questions
  /// the fake answers are waited for however busy the machine is, unless `checks` says otherwise.
  /// The state is asked beside the stream only when `quiet` says so: the pauses of these follows
  /// take no real time, the quiet ones do.
  std::string follow(const std::function<void(const std::string&)>& fail = {},
                     const commands::watching::CheckBudget& checks = {.seconds = 60, .line_grace = 30},
                     const commands::watching::QuietBounds& quiet = NEVER_QUIET) {
    ui::Capture cap;
    commands::watching::detail::follow_logs(
        REF,
        [&](const std::string& line) {
          if (fail) fail(line);
          printed.push_back(line);
        },
        clock, {}, checks, quiet);
    EXPECT_EQ(cap.out(), "");  // the sink is the only way out to standard output
    return cap.err();
  }
  static constexpr commands::watching::QuietBounds NEVER_QUIET = {.first = 1e6, .every = 1e6, .end_grace = 1e6};
  /// Asked soon, and soon again.
  static constexpr commands::watching::QuietBounds SOON = {.first = 0.3, .every = 0.3, .answer = 30, .end_grace = 0.3};
  std::vector<std::string> printed;
  /// A fake of a row's own, asked from here on with nothing remembered of the one before.
  struct Fresh : FakeKaggle {
    explicit Fresh(testing_support::EnvGuard& env) {
      use(env);
      service::reset_api_cache();
    }
  };
};

const char* const FINISHED = "Run finished.  The complete log:  tovrin logs tester/my-notebook\n";
// Said once as a question about the run's state first goes unanswered.
const std::string NO_STATE = "Kaggle does not answer whether the run is still going — still following.\n";
// Said where the lines go on under a later version that nothing told apart from the run's own,
// and by the ending of such a log.
const std::string LATER_HERE =
    "⚠  Kaggle names a later version of the kernel than when this log began: the lines from here on could not be "
    "confirmed as the same run's.";
const std::string LATER_IN_LOG =
    "⚠  Kaggle named a later version of the kernel than when this log began: the log above could not be confirmed as "
    "one run's.\n";

TEST_F(Follow, CleanEndsAreReattachedWithGrowingPausesUntilTheStateIsFinal) {
  // Each stream closes without the log's end mark.
  kaggle.add_kernel({.ref = REF,
                     .states = {"RUNNING", "RUNNING", "RUNNING", "RUNNING", "RUNNING", "RUNNING", "COMPLETE"},
                     .end_of_log = false});
  // A failed question counts as "going on": three tries, none answered. It is said once.
  kaggle.script("GetKernelSessionStatus", Reply::error(500, "busy").header("Retry-After", "0"), 3);
  EXPECT_EQ(follow(), NO_STATE + FINISHED);
  EXPECT_EQ(clock.sleeps(), (std::vector<double>{2, 5, 10, 20, 30, 30, 30}));
  EXPECT_TRUE(printed.empty());
}

// A queued run has no stream yet: the failed attempts say nothing of a dropping stream, the
// queue is said once, and the log shows once a worker has the run.
TEST_F(Follow, AQueuedRunsFailedAttemptsAreNoLostStream) {
  std::vector<std::string> states(3, "QUEUED");
  states.insert(states.end(), {"RUNNING", "COMPLETE"});
  kaggle.add_kernel({.ref = REF, .states = states, .log_events = numbered_events(2)});
  EXPECT_EQ(follow(), "The run waits in Kaggle's queue — its log follows once a worker takes it.\n" + std::string(FINISHED));
  EXPECT_EQ(printed, (std::vector<std::string>{"line 1", "line 2"}));
  // Asked at the fifth failure, then at each one while the queue lasts.
  EXPECT_EQ(clock.sleeps(), (std::vector<double>{5, 10, 20, 30, 2, 2, 2, 2}));
  EXPECT_EQ(kaggle.count("GetKernelSessionStatus"), 5u);
}

// The lines the stream never brought come from the log as `logs` fetches it, after those shown.
TEST_F(Follow, DropsWithoutProgressAskAboutTheRunFromTheFifthOn) {
  // The first attempt brings two lines, then every attempt breaks after the replay.
  kaggle.add_kernel({.ref = REF,
                     .states = {"RUNNING", "RUNNING", "COMPLETE"},
                     .log_events = numbered_events(4),
                     .stream_cuts = std::vector<std::size_t>(10, 2)});
  EXPECT_EQ(follow(),
            "Log stream keeps dropping — still reconnecting; the run is alive.\n"
            "Log stream lost, and the run has finished.\n");
  EXPECT_EQ(clock.sleeps(), (std::vector<double>{2, 5, 10, 20, 30, 30, 30}));
  EXPECT_EQ(printed, (std::vector<std::string>{"line 1", "line 2", "line 3", "line 4"}));
  EXPECT_EQ(kaggle.count("GetKernelSessionStatus"), 3u);
  EXPECT_EQ(kaggle.count("ListKernelSessionOutput"), 1u);
}

// No stream request is ever answered for the whole run: the log comes whole from the fetch, each
// of its lines once, an event of two lines as two.
TEST_F(Follow, ALogNoStreamBroughtIsFetchedOnceTheRunHasFinished) {
  kaggle.add_kernel({.ref = REF, .states = {"RUNNING", "COMPLETE"}, .log_events = {event("one\ntwo\n"), event("three\n")}});
  kaggle.script("/v1/kernels/logs/stream/", Reply::error(404, "Not found"), 20);
  EXPECT_EQ(follow(),
            "Log stream keeps dropping — still reconnecting; the run is alive.\n"
            "Log stream lost, and the run has finished.\n");
  kaggle.forget_scripts();
  EXPECT_EQ(printed, (std::vector<std::string>{"one", "two", "three"}));
}

// A stream that closes without the log's end mark, an answer with no log in it (204, an empty
// 200), or a 200 answer that is no log (a web page, a JSON object), has not brought the log whole
// however the run ended: the lines it did not show come from the fetched log, each once; a fetch
// that fails then fails the follow.
TEST_F(Follow, AStreamThatNeverReachedTheLogsEndIsNoWholeLog) {
  std::vector<std::size_t> closing_after_two(10, 0);
  closing_after_two[0] = 2;
  struct Row {
    const char* name;
    FakeKernel kernel;
    std::optional<Reply> stream;  // how every stream request is answered, when scripted
    std::string notes;
  } rows[] = {
      {"closed between lines", {.stream_ends = closing_after_two}, {}, FINISHED},
      {"closed in a line", {.stream_ends = closing_after_two, .ends_mid_line = true}, {}, FINISHED},
      {"204 No Content", {}, Reply{.status = 204, .body = "", .content_type = ""}, FINISHED},
      {"an empty 200", {}, Reply{.body = "", .content_type = "application/json"}, FINISHED},
      {"a web page", {}, Reply::html(200), "Log stream keeps dropping — still reconnecting; the run is alive.\n"
                                             "Log stream lost, and the run has finished.\n"},
      {"a JSON object", {}, Reply::json({{"x", 1}}), "Log stream keeps dropping — still reconnecting; the run is alive.\n"
                                                      "Log stream lost, and the run has finished.\n"},
  };
  for (bool fetched : {true, false}) {
    for (Row& r : rows) {
      SCOPED_TRACE(std::string(r.name) + (fetched ? "" : ", the fetch failing"));
      Fresh fresh(env);
      r.kernel.ref = REF;
      r.kernel.states = {"RUNNING", "RUNNING", "COMPLETE"};
      r.kernel.log_events = numbered_events(4);
      fresh.add_kernel(r.kernel);
      if (r.stream) fresh.script("/v1/kernels/logs/stream/", *r.stream, 50);
      if (!fetched) fresh.script("ListKernelSessionOutput", Reply::error(503, "Unavailable").header("Retry-After", "0"), 50);
      printed.clear();
      if (fetched) {
        EXPECT_EQ(follow(), r.notes);
        EXPECT_EQ(printed, (std::vector<std::string>{"line 1", "line 2", "line 3", "line 4"}));
      } else {
        EXPECT_ANY_THROW(follow());
      }
      EXPECT_GT(fresh.count("ListKernelSessionOutput"), 0u);
      fresh.forget_scripts();
    }
  }
}

// No stream ever opens, and the kernel is pushed again elsewhere before the follow gives up on
// it: the version learned at the follow's start tells the fetched log is a new run's, said before
// its lines. Without a number at the start, it is shown as before.
TEST_F(Follow, ALogFetchedAfterNoStreamOpenedIsToldWhenItIsALaterRuns) {
  const std::string lost = "Log stream lost, and the run has finished.\n";
  const std::string again = "The kernel was run again — its new run's log follows from the first line.\n";
  for (bool numbered : {true, false}) {
    SCOPED_TRACE(numbered ? "version known" : "GetKernel failing");
    Fresh fresh(env);
    fresh.add_kernel({.ref = REF, .states = {"RUNNING", "COMPLETE"}, .log_events = numbered_events(2)});
    fresh.script("/v1/kernels/logs/stream/", Reply::error(503, "Unavailable"), 50);
    if (!numbered) fresh.script("GetKernel", Reply::error(500, "Internal error"), 50);
    fresh.during("GetKernelSessionStatus", [&fresh](const auto&) {
      EXPECT_TRUE(fresh.wait_for("GetKernel"));  // the follow's first question came before the push
      fresh.run_again(REF, {.states = {"COMPLETE"}, .log_events = {event("other 1\n")}});
    });
    printed.clear();
    EXPECT_EQ(follow(), lost + (numbered ? again : ""));
    fresh.forget_scripts();
    EXPECT_EQ(printed, (std::vector<std::string>{"other 1"}));
  }
}

TEST_F(Follow, GivesUpAtTheFourthUnansweredQuestionInARow) {
  kaggle.add_kernel({.ref = REF, .stream_cuts = std::vector<std::size_t>(8, 0)});
  kaggle.script("GetKernelSessionStatus", Reply::error(500, "busy").header("Retry-After", "0"), 12);  // 4 × 3 tries
  // Not knowing whether the run ended, the follow fails: the log shown may not be whole.
  ui::Capture cap;
  EXPECT_THROW(commands::watching::detail::follow_logs(REF, [](const std::string&) {}, clock),
               commands::watching::detail::RunEndUnknown);
  EXPECT_EQ(cap.err(), NO_STATE +
                           "Log stream lost, and Kaggle could not be asked whether the run is still going.\n"
                           "Re-attach with:  tovrin logs tester/my-notebook --follow\n");
  EXPECT_EQ(clock.sleeps(), (std::vector<double>{5, 10, 20, 30, 30, 30, 30}));
}

// Kaggle answers the stream and then sends nothing, or a byte now and then that never makes an
// event, while no question about the run's state is answered (500, held, 429 whatever its
// Retry-After): the follow says once that Kaggle does not answer, gives up at the fourth
// question unanswered in a row, shows the log as `logs` fetches it and ends as a follow that could
// not learn whether the run ended. Each question is one request, a 429's too.
TEST_F(Follow, AQuietStreamIsGivenUpWhileTheRunsStateGoesUnanswered) {
  constexpr commands::watching::QuietBounds QUICK = {.first = 0.2, .every = 0.2, .answer = 0.3, .end_grace = 0.2};
  enum class Status { Failing, Held, Refused };
  struct Row {
    const char* name;
    double byte_every;  // the stream's
    Status status;
    int retry_after;
    std::optional<std::size_t> requests;  // status requests, when each question is one
  } rows[] = {
      {"silent, 500", 600, Status::Failing, 0, std::nullopt},
      {"trickling, 500", 0.1, Status::Failing, 0, std::nullopt},
      {"silent, held", 600, Status::Held, 0, std::nullopt},
      {"silent, 429 with Retry-After 0", 600, Status::Refused, 0, 4},
      {"trickling, 429 with Retry-After 1", 0.1, Status::Refused, 1, 4},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Fresh fresh(env);
    auto released = std::make_shared<commands::watching::Event>();
    commands::watching::RaiseOnExit release(*released);  // before the fake stops
    fresh.add_kernel({.ref = REF,
                      .states = {"RUNNING"},
                      .log_events = numbered_events(3),
                      .status_errors = row.status == Status::Failing ? FakeKernel::EVERY_ONE : 0,
                      .status_errors_retry_after = 0});
    fresh.script("/v1/kernels/logs/stream/",
                 Reply{.body = std::string(10000, ' '), .content_type = "text/event-stream", .chunked = true}.trickle(
                     row.byte_every));
    if (row.status == Status::Held) {
      fresh.during("GetKernelSessionStatus", [released](const auto&) { released->wait_real(base::seconds(60)); }, 20);
    } else if (row.status == Status::Refused) {
      fresh.script("GetKernelSessionStatus", Reply::too_many_requests(row.retry_after), 20);
    }
    printed.clear();
    ui::Capture cap;
    EXPECT_THROW(commands::watching::detail::follow_logs(
                     REF, [&](const std::string& line) { printed.push_back(line); }, clock, {},
                     {.seconds = 60, .line_grace = 30}, QUICK),
                 commands::watching::detail::RunEndUnknown);
    EXPECT_EQ(cap.err(),
              "Kaggle does not answer whether the run is still going — still following.\n"
              "Nothing came of the log, and Kaggle could not be asked whether the run is still going.\n"
              "Re-attach with:  tovrin logs tester/my-notebook --follow\n");
    EXPECT_EQ(printed, (std::vector<std::string>{"line 1", "line 2", "line 3"}));
    if (row.requests) {
      EXPECT_EQ(fresh.count("GetKernelSessionStatus"), *row.requests);
    }
    EXPECT_EQ(fresh.count("/v1/kernels/logs/stream/"), 1u);
    fresh.forget_scripts();
  }
}

// A run waiting in Kaggle's queue, its stream requests held until a worker takes it: the follow
// says so once, before anything of the log, and shows the log once the run runs.
TEST_F(Follow, ARunWaitingInTheQueueIsSaidOnce) {
  const std::string queued = "The run waits in Kaggle's queue — its log follows once a worker takes it.\n";
  std::vector<std::string> states(8, "QUEUED");
  states.insert(states.end(), {"RUNNING", "COMPLETE"});
  kaggle.add_kernel({.ref = REF, .states = states, .log_events = numbered_events(2), .queued_stream_hold_seconds = 1});
  bool said_before = false;
  ui::Capture cap;
  commands::watching::detail::follow_logs(
      REF,
      [&](const std::string& line) {
        if (printed.empty()) said_before = cap.err().find(queued) != std::string::npos;
        printed.push_back(line);
      },
      clock, {}, {.seconds = 60, .line_grace = 30}, SOON);
  const std::string err = cap.err();
  EXPECT_TRUE(said_before) << err;
  EXPECT_EQ(err.find(queued), 0u) << err;
  EXPECT_EQ(err.find(queued, 1), std::string::npos) << err;
  EXPECT_EQ(printed, (std::vector<std::string>{"line 1", "line 2"}));
}

TEST_F(Follow, ADropAfterNewLinesPausesBrieflyAndResumesAfterThem) {
  kaggle.add_kernel({.ref = REF, .states = {"COMPLETE"}, .log_events = numbered_events(4), .stream_cuts = {2}});
  EXPECT_EQ(follow(), FINISHED);
  EXPECT_EQ(clock.sleeps(), (std::vector<double>{2}));
  EXPECT_EQ(printed, (std::vector<std::string>{"line 1", "line 2", "line 3", "line 4"}));
}

// A connection closed early replays only the start of what was printed: nothing is printed again.
TEST_F(Follow, AShortReplayOfARunningRunPrintsNothingTwice) {
  kaggle.add_kernel({.ref = REF,
                     .states = {"RUNNING", "RUNNING", "COMPLETE"},
                     .log_events = numbered_events(8),
                     .stream_ends = {6, 3}});
  EXPECT_EQ(follow(), FINISHED);
  EXPECT_EQ(printed, (std::vector<std::string>{"line 1", "line 2", "line 3", "line 4", "line 5", "line 6", "line 7",
                                               "line 8"}));
  EXPECT_EQ(kaggle.count("/v1/kernels/logs/stream/"), 3u);
}

// The run's last event ends in what may begin a token and waits for the next; a stream that
// closes then, before END_OF_LOG, drops it. Once the run is seen ended, one attempt more, told
// so, reads the log to its end: a close between lines ends an ended run's log. Only one: a close
// in the middle of a line cuts that attempt short again, and the rest comes as `logs` fetches it.
TEST_F(Follow, AnEventHeldBackIsReadOnceMoreWhenTheRunHasEnded) {
  const std::vector<base::Json> log = {event("line 1\n"), event("peak memory 512 K")};
  struct Row {
    const char* name;
    FakeKernel kernel;
    std::vector<std::string> printed;
    std::vector<double> sleeps;
    std::size_t streams;
  } rows[] = {
      {"closed once, then whole",
       {.states = {"COMPLETE"}, .log_events = log, .stream_ends = {2}},
       {"line 1", "peak memory 512 K"},
       {},
       2},
      {"never ended, the run ending meanwhile",
       {.states = {"RUNNING", "COMPLETE"}, .log_events = log, .end_of_log = false},
       {"line 1", "peak memory 512 K"},
       {2},
       3},
      // The fetched log brings what the stream held back.
      {"cut in the middle of a line each time",
       {.states = {"COMPLETE"}, .log_events = log, .stream_ends = {2, 2, 2}, .ends_mid_line = true},
       {"line 1", "peak memory 512 K"},
       {},
       2},
  };
  for (Row& r : rows) {
    FakeKaggle fake;
    fake.use(env);
    service::reset_api_cache();
    r.kernel.ref = REF;
    fake.add_kernel(r.kernel);
    printed.clear();
    const std::size_t slept = clock.sleeps().size();
    EXPECT_EQ(follow(), FINISHED) << r.name;
    EXPECT_EQ(printed, r.printed) << r.name;
    const std::vector<double> sleeps = clock.sleeps();
    EXPECT_EQ(std::vector<double>(sleeps.begin() + static_cast<std::ptrdiff_t>(slept), sleeps.end()), r.sleeps)
        << r.name;
    EXPECT_EQ(fake.count("/v1/kernels/logs/stream/"), r.streams) << r.name;
  }
}

// A kernel found run again by the last look at an ended run is followed as any new run: its
// stream closing mid-run is no end, and hands out no token's start.
TEST_F(Follow, AKernelRunAgainFoundByTheLastLookIsFollowedAsAnyNewRun) {
  kaggle.add_kernel({.ref = REF,
                     .states = {"COMPLETE"},
                     .log_events = {event("old 1\n"), event("peak memory 512 K")},
                     .end_of_log = false});
  const std::string token = "KGAT_0a1b2c3d4e5f60718293a4b5c6d7e8f9";
  kaggle.run_again_at(REF, {{2, FakeKernel{.states = {"RUNNING", "COMPLETE"},
                                           .log_events = {event("new 1\n"), event("using " + token.substr(0, 18)),
                                                          event(token.substr(18) + " end\n")},
                                           .stream_ends = {2, 2}}}});
  EXPECT_EQ(follow(), "The kernel was run again — its new run's log follows from the first line.\n" + std::string(FINISHED));
  EXPECT_EQ(printed, (std::vector<std::string>{"old 1", "new 1", "using ***", " end"}));
}

// A new run whose log begins with the lines already printed is told by its version alone:
// found as a stream opens, or in the end Kaggle answers. Its log follows from its first line. A
// first question about the version that fails is asked again before a line is shown.
TEST_F(Follow, ANewRunOfTheSameLinesIsToldByItsVersion) {
  const std::string again = "The kernel was run again — its new run's log follows from the first line.\n";
  struct Row {
    bool at_the_end;
    int failed_questions;  // the first ones about the version
  } rows[] = {{false, 0}, {true, 0}, {false, 1}, {false, 2}};
  for (const auto& [at_the_end, failed_questions] : rows) {
    SCOPED_TRACE(failed_questions);
    Fresh fresh(env);
    const FakeKernel same{.states = {at_the_end ? "COMPLETE" : "RUNNING", "COMPLETE"}, .log_events = numbered_events(3)};
    fresh.add_kernel({.ref = REF, .states = {at_the_end ? "COMPLETE" : "RUNNING"}, .log_events = numbered_events(2)});
    if (failed_questions) fresh.script("GetKernel", Reply::error(500, "Internal error"), failed_questions);
    if (at_the_end) {
      fresh.during("GetKernelSessionStatus", [&fresh, &same](const auto&) { fresh.run_again(REF, same); });
    } else {
      fresh.run_again_at(REF, {{2, same}});
    }
    printed.clear();
    EXPECT_EQ(follow(), again + FINISHED) << at_the_end;
    EXPECT_EQ(printed, (std::vector<std::string>{"line 1", "line 2", "line 1", "line 2", "line 3"})) << at_the_end;
  }
}

// Kaggle refuses the version questions, or holds them unanswered: the log is shown as it comes,
// its first line while the question is still held, and a new run is told by its lines alone.
TEST_F(Follow, LinesAreShownWhileTheVersionQuestionIsRefusedOrHeld) {
  for (bool held : {false, true}) {
    SCOPED_TRACE(held ? "held" : "429");
    // Held questions are answered only once the row is over; the hooks keep it alive as they wait.
    auto released = std::make_shared<commands::watching::Event>();
    Fresh fresh(env);
    fresh.add_kernel({.ref = REF, .states = {"RUNNING"}, .log_events = numbered_events(2), .stream_ends = {2}});
    fresh.run_again_at(REF, {{2, {.states = {"RUNNING", "COMPLETE"}, .log_events = {event("other 1\n")}}}});
    if (held) {
      fresh.during("GetKernel", [released](const auto&) { released->wait_real(base::seconds(60)); }, 10);
    } else {
      fresh.script("GetKernel", Reply::too_many_requests(20), 10);
    }
    printed.clear();
    bool shown_while_held = false;
    const std::string notes = follow(
        [&](const std::string&) {
          if (printed.empty()) shown_while_held = fresh.count("GetKernel") > 0 && !released->is_set();
        },
        {.seconds = 1, .line_grace = 0.2});
    fresh.forget_scripts();
    EXPECT_TRUE(shown_while_held);
    EXPECT_EQ(notes, "The kernel was run again — its new run's log follows from the first line.\n" + std::string(FINISHED));
    EXPECT_EQ(printed, (std::vector<std::string>{"line 1", "line 2", "other 1"}));
    released->set();
  }
}

// "word 1" … "word n" as events, and as the lines printed.
std::vector<base::Json> worded_events(const std::string& word, int n) {
  std::vector<base::Json> out;
  for (int i = 1; i <= n; ++i) out.push_back(event(word + " " + std::to_string(i) + "\n"));
  return out;
}
std::vector<std::string> worded_lines(const std::string& word, int from, int to) {
  std::vector<std::string> out;
  for (int i = from; i <= to; ++i) out.push_back(word + " " + std::to_string(i));
  return out;
}
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The kernel pushed again from elsewhere while its log is followed, at each moment of the follow:
// one note, then the new run's log from its first line. Two runs are never joined into one log.
TEST_F(Follow, AKernelRunAgainIsFollowedFromItsNewRunsFirstLine) {
  const std::string again = "The kernel was run again — its new run's log follows from the first line.\n";
  const FakeKernel other{.states = {"RUNNING", "COMPLETE"}, .log_events = worded_events("other", 5)};
  FakeKernel alike = other;  // a new run whose first lines are the old one's
  alike.log_events = worded_events("line", 3);
  alike.log_events.push_back(event("other 4\n"));
  FakeKernel shorter = other;
  shorter.log_events = worded_events("other", 2);
  FakeKernel then_again{.states = {"RUNNING"}, .log_events = worded_events("other", 3)};
  FakeKernel third{.states = {"RUNNING", "COMPLETE"}, .log_events = worded_events("third", 2)};
  struct Row {
    const char* name;
    std::map<std::size_t, FakeKernel> runs;  // by the stream request that finds the kernel run again
    std::size_t midway;                      // else: after so many events of the open stream
    std::vector<std::string> printed;
    int notes;
    std::vector<double> sleeps;
  } rows[] = {
      {"between two attachments", {{2, other}}, 0, worded_lines("line", 1, 7) + worded_lines("other", 1, 5), 1, {2, 5}},
      {"while the old stream is open", {}, 4, worded_lines("line", 1, 7) + worded_lines("other", 1, 5), 1, {2}},
      {"starting alike", {{2, alike}}, 0, worded_lines("line", 1, 7) + worded_lines("line", 1, 3) + worded_lines("other", 4, 4), 1, {2, 5}},
      {"shorter than what was shown", {{2, shorter}}, 0, worded_lines("line", 1, 7) + worded_lines("other", 1, 2), 1, {2, 5}},
      {"twice in a row", {{2, then_again}, {4, third}}, 0,
       worded_lines("line", 1, 7) + worded_lines("other", 1, 3) + worded_lines("third", 1, 2), 2, {2, 5, 10}},
  };
  for (const auto& r : rows) {
    Fresh fresh(env);
    FakeKernel first{.ref = REF, .states = {"RUNNING"}, .log_events = numbered_events(7)};
    if (r.midway) {
      first.midway_after = r.midway;
      first.midway = [&fresh, &other] { fresh.run_again(REF, other); };
    }
    fresh.add_kernel(first);
    fresh.run_again_at(REF, r.runs);
    printed.clear();
    std::string notes;
    for (int i = 0; i < r.notes; ++i) notes += again;
    const std::size_t sleeps_before = clock.sleeps().size();
    EXPECT_EQ(follow(), notes + FINISHED) << r.name;
    EXPECT_EQ(printed, r.printed) << r.name;
    const auto sleeps = clock.sleeps();
    EXPECT_EQ(std::vector<double>(sleeps.begin() + static_cast<long>(sleeps_before), sleeps.end()), r.sleeps) << r.name;
  }

  // In JSON mode standard output tells the two runs apart too: one document between them.
  kaggle.use(env);
  service::reset_api_cache();
  kaggle.add_kernel({.ref = REF, .states = {"RUNNING"}, .log_events = numbered_events(2)});
  kaggle.run_again_at(REF, {{2, other}});
  ui::Capture cap;
  ui::set_json();
  commands::watching::detail::follow_logs(REF, [](const std::string& line) { ui::log_line(line); }, clock);
  std::vector<std::string> docs = base::text::splitlines(cap.out());
  ASSERT_EQ(docs.size(), 8u) << cap.out();
  EXPECT_EQ(docs[1], R"({"line": "line 2"})");
  base::Json between = base::json::parse(docs[2]);
  EXPECT_EQ(between["command"], "logs");
  EXPECT_EQ(between["data"].dump(), R"({"ref":"tester/my-notebook","new_run":true})");
  EXPECT_EQ(docs[3], R"({"line": "other 1"})");
  EXPECT_EQ(cap.err(), again + FINISHED);
}

// The kernel pushed again from elsewhere after lines of its log were shown, its new run printing
// the same first lines, then others. The replay cannot tell the runs apart: the lines are shown
// as they come, but where they go on the follow says they may be another run's (on standard
// error, in the copy, and in JSON mode as `execute` marks a run it could not tie), and its ending
// says it again, in the copy too; the outcome's status stays. A later number first answered at the end (a read
// that lagged, or a question that failed as the stream opened again) is said by the ending.
TEST_F(Follow, ALaterRunThatStartsAlikeIsMarkedWhereItsLinesGoOn) {
  FakeKernel second{.states = {"RUNNING", "COMPLETE"}, .log_events = worded_events("line", 6)};
  for (int i = 7; i <= 12; ++i) second.log_events.push_back(event("OTHER " + std::to_string(i) + "\n"));
  const std::vector<std::string> shown = worded_lines("line", 1, 6) + worded_lines("OTHER", 7, 12);
  enum class Reopen { Cut, Closed, Lagging, Failing };
  struct Row {
    const char* name;
    Reopen reopen;
    bool said_there;  // where the lines go on, else only at the end
  } rows[] = {
      {"cut", Reopen::Cut, true},
      {"closed", Reopen::Closed, true},
      {"a read that lags", Reopen::Lagging, false},
      {"a question failing as it opens again", Reopen::Failing, false},
  };
  for (const Row& row : rows) {
    for (bool json : {false, true}) {
      SCOPED_TRACE(std::string(row.name) + (json ? ", --json" : ""));
      Fresh fresh(env);
      FakeKernel first{.ref = REF, .states = {"RUNNING"}, .log_events = worded_events("line", 12)};
      if (row.reopen == Reopen::Closed) {
        first.stream_ends = {4};
      } else {
        first.stream_cuts = {4};
      }
      fresh.add_kernel(first);
      // The version is asked as the follow starts and as each stream opens; the first two name
      // the run's, and the third, as the stream opens again, lags or fails.
      const Reply first_version = Reply::json({{"metadata", {{"currentVersionNumber", 1}}}});
      if (row.reopen == Reopen::Lagging) fresh.script("GetKernel", first_version, 3);
      if (row.reopen == Reopen::Failing) {
        fresh.script("GetKernel", first_version, 2);
        fresh.script("GetKernel", Reply::error(500, "Internal error"));
      }
      fresh.run_again_at(REF, {{2, second}});
      std::vector<std::string> copied;
      ui::Capture cap;
      ui::set_json(json);
      printed.clear();
      commands::watching::detail::follow_logs(
          REF,
          [&](const std::string& line) {
            printed.push_back(line);
            ui::log_line(line);
          },
          clock, [&](const std::string& note) { copied.push_back(note); }, {.seconds = 60, .line_grace = 30});
      ui::set_json(false);
      fresh.forget_scripts();
      EXPECT_EQ(printed, shown);
      EXPECT_EQ(cap.err(), (row.said_there ? LATER_HERE + "\n" : "") + FINISHED + LATER_IN_LOG);
      std::vector<std::string> copy_says{LATER_IN_LOG.substr(0, LATER_IN_LOG.size() - 1)};
      if (row.said_there) copy_says.insert(copy_says.begin(), LATER_HERE);
      EXPECT_EQ(copied, copy_says);
      if (!json) continue;
      std::vector<std::string> docs = base::text::splitlines(cap.out());
      ASSERT_EQ(docs.size(), shown.size() + 1) << cap.out();
      const std::size_t at = row.said_there ? 4 : shown.size();
      base::Json mark = base::json::parse(docs[at]);
      EXPECT_EQ(mark["ok"], true);
      EXPECT_EQ(mark["data"].dump(), R"({"ref":"tester/my-notebook","run_confirmed":false})");
    }
  }
}

// A stream request Kaggle accepts and never answers, the first or every one, while the run goes
// on and ends: the run's state is asked beside it, the request is given up and the run's log is
// shown whole, each line once, while the request is still held. A stream that answered and then
// brings nothing for a while is a run printing nothing: it is kept.
TEST_F(Follow, AStreamThatBringsNothingIsGivenUpBesideTheRunsState) {
  const std::string lost = "Log stream lost, and the run has finished.\n";
  struct Row {
    const char* name;
    int held;  // stream requests held unanswered until the follow is over
    std::vector<std::string> notes;  // either
  } rows[] = {
      // Ended as a stream that closed short of the log's end, or one lost once the run was over.
      {"the first request held", 1, {FINISHED, lost}},
      {"every request held", 50, {lost}},
      {"an answered stream quiet for a while", 0, {FINISHED}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Fresh fresh(env);
    auto released = std::make_shared<commands::watching::Event>();
    commands::watching::RaiseOnExit release(*released);  // before the fake stops
    FakeKernel run{.ref = REF, .states = {"RUNNING", "RUNNING", "COMPLETE"}, .log_events = numbered_events(3)};
    if (!row.held) {
      // Each line a while after the one before, the first too; the run goes on until the last.
      run.states = {"RUNNING"};
      run.event_delay_seconds = 0.5;
      run.midway_after = 3;
      run.midway = [&fresh] { fresh.add_kernel({.ref = REF, .states = {"COMPLETE"}, .log_events = numbered_events(3)}); };
    }
    fresh.add_kernel(run);
    auto holding = std::make_shared<std::atomic<int>>(0);
    if (row.held) {
      fresh.during(
          "/v1/kernels/logs/stream/",
          [released, holding](const auto&) {
            ++*holding;
            released->wait_real(base::seconds(60));
            --*holding;
          },
          row.held);
    }
    printed.clear();
    EXPECT_THAT(row.notes, testing::Contains(follow({}, {.seconds = 60, .line_grace = 30}, SOON)));
    if (row.held) {
      EXPECT_GT(holding->load(), 0) << "the follow ended while a request was still held";
    }
    fresh.forget_scripts();
    EXPECT_EQ(printed, (std::vector<std::string>{"line 1", "line 2", "line 3"}));
    if (!row.held) {
      // Never given up while it brought nothing: a stall of the machine may cost one attempt.
      EXPECT_LE(fresh.count("/v1/kernels/logs/stream/"), 2u);
    }
  }
}

// Every stream request is answered with a web page: the run's state is asked beside the failing
// attempts, not only once five of them have failed, and the log comes once the run has ended.
TEST_F(Follow, TheStateIsAskedBesideAttemptsThatFail) {
  kaggle.add_kernel({.ref = REF, .states = {"COMPLETE"}, .log_events = numbered_events(2)});
  kaggle.script("/v1/kernels/logs/stream/", Reply::html(200), 50);
  // The second request, if any, is answered once the state was asked, or after a minute.
  auto asked = std::make_shared<std::atomic<bool>>(false);
  kaggle.during(
      "/v1/kernels/logs/stream/",
      [this, asked, n = std::make_shared<int>(0)](const auto&) {
        if (++*n == 2) *asked = static_cast<bool>(kaggle.wait_for("GetKernelSessionStatus"));
      },
      2);
  EXPECT_EQ(follow({}, {.seconds = 60, .line_grace = 30}, SOON), "Log stream lost, and the run has finished.\n");
  kaggle.forget_scripts();
  // Either the second request came after the state was asked, or the state asked beside the
  // first attempt already ended the follow.
  EXPECT_TRUE(asked->load() || kaggle.count("/v1/kernels/logs/stream/") == 1);
  EXPECT_EQ(printed, (std::vector<std::string>{"line 1", "line 2"}));
}

// Kaggle's status service fails once the run has ended. A stream that brought the log to its end
// (Kaggle's end mark, or a finished run's log read whole) ends the follow all the same; one that
// closed short of it is followed again, and a few unanswered questions in a row end the follow
// as one that could not learn whether the run ended.
TEST_F(Follow, AStatusThatFailsAfterTheEndEndsTheFollow) {
  struct Row {
    const char* name;
    testing_support::LogForm form;
    bool end_mark;
    bool whole;  // the follow ends as a whole log does, else as one not known to be whole
  } rows[] = {
      {"the end mark", testing_support::LogForm::Live, true, true},
      {"a finished log read whole", testing_support::LogForm::Finished, true, true},
      {"closed without the end mark", testing_support::LogForm::Live, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Fresh fresh(env);
    fresh.add_kernel({.ref = REF,
                      .states = {"COMPLETE"},
                      .log_events = numbered_events(2),
                      .log_form = row.form,
                      .end_of_log = row.end_mark,
                      .status_errors = FakeKernel::EVERY_ONE,
                      .status_errors_retry_after = 0});
    // A follow that would go on for ever is ended by Kaggle answering again, much later.
    fresh.during(
        "/v1/kernels/logs/stream/",
        [&fresh, n = std::make_shared<int>(0)](const auto&) {
          if (++*n == 30) {
            fresh.add_kernel({.ref = REF, .states = {"COMPLETE"}, .log_events = numbered_events(2)});
          }
        },
        30);
    printed.clear();
    if (row.whole) {
      EXPECT_EQ(follow(), FINISHED);
      EXPECT_EQ(fresh.count("/v1/kernels/logs/stream/"), 1u);
    } else {
      EXPECT_THROW(follow(), commands::watching::detail::RunEndUnknown);
      EXPECT_LE(fresh.count("/v1/kernels/logs/stream/"), 5u);
    }
    fresh.forget_scripts();
    EXPECT_EQ(printed, (std::vector<std::string>{"line 1", "line 2"}));
  }
}

// Kaggle holds every status question unanswered, or refuses it with a long Retry-After. A
// stream that brought the end mark ends the follow at once; a stream that closed short of it
// waits for a question no longer than its bound, one question out at a time, says once that
// Kaggle does not answer, and the next stream brings the log's lines and end mark while the
// question is still held, or before the Retry-After is over.
TEST_F(Follow, AStatusQuestionThatHangsHoldsTheFollowNoLongerThanItsBound) {
  constexpr commands::watching::QuietBounds BRIEF_ANSWER = {
      .first = 1e6, .every = 1e6, .answer = 0.3, .end_grace = 1e6, .end_look = 0.3};
  struct Row {
    const char* name;
    bool held;  // else refused with 429
    std::vector<std::size_t> stream_ends;
    bool end_mark;
    bool whole;  // ends as a whole log does, else as one not known to be whole
  } rows[] = {
      // After the end mark the state is only looked at: it goes unanswered unsaid.
      {"held, the end mark", true, {}, true, true},
      {"held, the first stream closed short of the end", true, {1}, true, true},
      {"held, every stream closed without the end mark", true, {}, false, false},
      {"429, the first stream closed short of the end", false, {1}, true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Fresh fresh(env);
    auto released = std::make_shared<commands::watching::Event>();
    commands::watching::RaiseOnExit release(*released);  // before the fake stops
    auto answered = std::make_shared<std::atomic<int>>(0);
    fresh.add_kernel({.ref = REF,
                      .states = {"COMPLETE"},
                      .log_events = numbered_events(2),
                      .stream_ends = row.stream_ends,
                      .end_of_log = row.end_mark});
    if (row.held) {
      fresh.during(
          "GetKernelSessionStatus",
          [released, answered](const auto&) {
            released->wait_real(base::seconds(60));
            ++*answered;
          },
          20);
    } else {
      fresh.script("GetKernelSessionStatus", Reply::too_many_requests(20), 20);
    }
    printed.clear();
    if (row.whole) {
      EXPECT_EQ(follow({}, {.seconds = 60, .line_grace = 30}, BRIEF_ANSWER),
                (row.stream_ends.empty() ? "" : NO_STATE) + FINISHED);
    } else {
      EXPECT_THROW(follow({}, {.seconds = 60, .line_grace = 30}, BRIEF_ANSWER),
                   commands::watching::detail::RunEndUnknown);
    }
    EXPECT_EQ(answered->load(), 0) << "the follow waited for a status answer";
    if (!row.held) {
      EXPECT_EQ(fresh.count("GetKernelSessionStatus"), 1u) << "a question asked within the Retry-After";
    }
    fresh.forget_scripts();
    EXPECT_EQ(printed, (std::vector<std::string>{"line 1", "line 2"}));
  }
}

// Kaggle's first answers about the version still name the one before (a read that lags, as
// right after a push), and nobody pushes: the number that moves while the run's lines go on may
// be the run's own. Its log is shown once, without a new run told, whether the later number
// comes at the run's end or as a stream opens again; as nothing proves whose it is, the follow
// says so where the lines go on and at its ending, and in JSON mode marks it unconfirmed.
TEST_F(Follow, AVersionThatLagsAtFirstIsNoNewRun) {
  const base::Json lagging = {{"metadata", {{"currentVersionNumber", 1}}}};
  struct Row {
    const char* name;
    bool reattached;  // the first stream closes after two lines, before the log's end
    bool json;
  } rows[] = {{"at the end", false, false}, {"at the end, --json", false, true}, {"as a stream opens again", true, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Fresh fresh(env);
    FakeKernel run{.ref = REF, .states = {"COMPLETE"}, .log_events = numbered_events(3), .version = 2};
    if (row.reattached) {
      run.states = {"RUNNING", "COMPLETE"};
      run.stream_ends = {2};
    }
    fresh.add_kernel(run);
    // The follow's first two questions: at its start and as its stream opens.
    fresh.script("GetKernel", Reply::json(lagging), 2);
    ui::Capture cap;
    ui::set_json(row.json);
    commands::watching::detail::follow_logs(REF, [](const std::string& line) { ui::log_line(line); }, clock, {},
                                            {.seconds = 60, .line_grace = 30}, NEVER_QUIET);
    ui::set_json(false);
    EXPECT_EQ(cap.err(), (row.reattached ? LATER_HERE + "\n" : "") + FINISHED + LATER_IN_LOG);
    if (row.json) {
      std::vector<std::string> docs = base::text::splitlines(cap.out());
      ASSERT_EQ(docs.size(), 4u) << cap.out();
      EXPECT_EQ(docs[2], R"({"line": "line 3"})");
      EXPECT_EQ(base::json::parse(docs[3])["data"].dump(), R"({"ref":"tester/my-notebook","run_confirmed":false})");
    } else {
      EXPECT_EQ(cap.out(), "line 1\nline 2\nline 3\n");
    }
  }
}

TEST_F(Follow, AFailureWhilePrintingNeverPrintsALineAgain) {
  kaggle.add_kernel({.ref = REF, .states = {"COMPLETE"}, .log_events = numbered_events(3)});
  bool failed = false;
  EXPECT_EQ(follow([&](const std::string& line) {
              if (line == "line 2" && !failed) {
                failed = true;
                throw base::ValueError("cannot show this line");
              }
            }),
            FINISHED);
  // Line 1 was printed by the failed attempt; the next one resumes after line 2.
  EXPECT_EQ(printed, (std::vector<std::string>{"line 1", "line 3"}));
  EXPECT_EQ(clock.sleeps(), (std::vector<double>{5}));
}

TEST_F(Follow, FailuresThatAreNotTheStreamsGiveUpAfterFiveAttempts) {
  kaggle.add_kernel({.ref = REF, .log_events = numbered_events(9)});
  EXPECT_EQ(follow([](const std::string&) { throw base::ValueError("cannot show this line"); }),
            "Log stream lost after 5 attempts: cannot show this line\n"
            "Fetch the whole log with:  tovrin logs tester/my-notebook\n");
  EXPECT_EQ(clock.sleeps(), (std::vector<double>{5, 10, 20, 30}));
  EXPECT_EQ(kaggle.count("/v1/kernels/logs/stream/"), 5u);
}

TEST_F(Follow, OutputThatCannotBeWrittenEndsTheFollow) {
  // Whatever the failure, it passes out for the command, which knows which output it was.
  for (const int err : {EPIPE, EINVAL, ENOSPC}) {
    Fresh fresh(env);
    fresh.add_kernel({.ref = REF, .states = {"RUNNING"}, .log_events = numbered_events(3)});
    int passed = 0;
    try {
      follow([&](const std::string&) { base::throw_os_error("write", err); });
    } catch (const commands::watching::WriteFailed& failed) {
      passed = failed.error.error_number();
    }
    EXPECT_EQ(passed, err);
    EXPECT_EQ(fresh.count("/v1/kernels/logs/stream/"), 1u);
  }
  // The document that tells a new run apart in JSON mode is output too, never a failed fetch.
  Fresh fresh(env);
  fresh.add_kernel({.ref = REF, .states = {"RUNNING"}, .log_events = numbered_events(2)});
  fresh.run_again_at(REF, {{2, {.states = {"RUNNING", "COMPLETE"}, .log_events = numbered_events(1)}}});
  ui::Capture cap;
  ui::set_json();
  cap.out_stream().close();
  EXPECT_THROW(commands::watching::detail::follow_logs(REF, [](const std::string&) {}, clock),
               commands::watching::WriteFailed);
}

}  // namespace
