#include "service/logs.h"

#include <thread>

#include "base/error.h"
#include "base/text.h"
#include "kaggle/errors.h"
#include "kaggle/log_text.h"
#include "service_fixture.h"

namespace service_test {
namespace {

using base::Json;
using testing_support::LogForm;

struct Lines {
  std::vector<std::string> seen;
  service::OnLine sink() {
    return [this](const std::string& text) { seen.push_back(text); };
  }
};

std::vector<std::string> texts(int from, int to) {
  std::vector<std::string> out;
  for (int i = from; i <= to; ++i) out.push_back("line " + std::to_string(i) + "\n");
  return out;
}

TEST_F(ServiceTest, LiveLogCutMidRunIsReattachedWithoutRepeatsOrGaps) {
  // The first connection drops after 2 events, the second after 4; the third runs to the end.
  kaggle.add_kernel({.ref = REF, .states = {"RUNNING"}, .log_events = numbered_events(6), .stream_cuts = {2, 4}});
  Lines lines;
  std::size_t seen = 0;
  std::vector<std::size_t> counts;
  for (int attempt = 0; attempt < 5; ++attempt) {
    try {
      seen = service::stream_logs(REF, lines.sink(), {.seen_count = seen});
      break;
    } catch (const service::LogStreamInterrupted& e) {
      EXPECT_GE(e.count(), seen);
      EXPECT_EQ(e.http_status(), std::nullopt);
      seen = e.count();
      counts.push_back(seen);
    }
  }
  EXPECT_EQ(counts, (std::vector<std::size_t>{2, 4}));
  EXPECT_EQ(seen, 6u);
  EXPECT_EQ(lines.seen, texts(1, 6));
  // Attaching again with the count replays nothing.
  EXPECT_EQ(service::stream_logs(REF, lines.sink(), {.seen_count = seen}), 6u);
  EXPECT_EQ(lines.seen.size(), 6u);
  EXPECT_EQ(kaggle.count("/v1/kernels/logs/stream/"), 4u);
}

TEST_F(ServiceTest, StreamCountsFollowTheResumeRules) {
  struct Row {
    const char* name;
    int events;
    std::size_t seen;
    std::vector<std::size_t> cuts;
    std::vector<std::string> lines;
    std::optional<std::size_t> result;       // a normal return
    std::optional<std::size_t> interrupted;  // LogStreamInterrupted's count
  } rows[] = {
      {"from the start", 3, 0, {}, texts(1, 3), 3, std::nullopt},
      {"replays skipped", 8, 5, {}, texts(6, 8), 8, std::nullopt},
      {"a stream closed early keeps the count", 3, 5, {}, {}, 5, std::nullopt},
      {"broken before anything new", 8, 5, {3}, {}, std::nullopt, 5},
      {"broken after new events", 8, 2, {4}, texts(3, 4), std::nullopt, 4},
  };
  for (const auto& r : rows) {
    FakeKaggle fake;
    testing_support::EnvGuard e;
    fake.use(e);
    service::reset_api_cache();  // the cached client knows the previous server
    fake.add_kernel({.ref = REF, .log_events = numbered_events(r.events), .stream_cuts = r.cuts});
    Lines lines;
    try {
      auto count = service::stream_logs(REF, lines.sink(), {.seen_count = r.seen});
      EXPECT_EQ(std::optional<std::size_t>(count), r.result) << r.name;
    } catch (const service::LogStreamInterrupted& ex) {
      EXPECT_EQ(std::optional<std::size_t>(ex.count()), r.interrupted) << r.name;
    }
    EXPECT_EQ(lines.seen, r.lines) << r.name;
  }
}

// Every attachment replays the run's log from its first event. A replay whose events are not
// the ones had (by their text, not their count) is another run's, however long; one that is,
// however short, is a replay of the same run.
TEST_F(ServiceTest, AReplayThatIsNotTheLogAlreadyHadIsAnotherRun) {
  auto log = [](std::vector<std::string> texts) {
    std::vector<Json> out;
    for (const auto& text : texts) out.push_back(event(text + "\n"));
    return out;
  };
  const auto had = log({"line 1", "line 2", "line 3"});
  struct Row {
    const char* name;
    std::vector<Json> now;       // the kernel's log at the second attachment
    std::vector<std::size_t> ends;  // its stream closes early after so many events
    bool replaced;
    std::vector<std::string> lines;  // what the second attachment hands on
  } rows[] = {
      {"the same run, grown", log({"line 1", "line 2", "line 3", "line 4"}), {}, false, {"line 4\n"}},
      {"the same run, replayed in part", had, {2}, false, {}},
      {"another run as long", log({"other 1", "other 2", "other 3"}), {}, true, {}},
      {"another run, longer", log({"other 1", "other 2", "other 3", "other 4"}), {}, true, {}},
      {"another run, shorter", log({"other 1"}), {}, true, {}},
      {"another run that starts alike", log({"line 1", "line 2", "other 3", "other 4"}), {}, true, {}},
      {"another run alike in all that was had", log({"line 1", "line 2", "line 3", "other 4"}), {}, false, {"other 4\n"}},
      {"an event that lost its text", {event("line 1\n"), Json{{"time", 2}}, event("line 3\n")}, {}, true, {}},
  };
  for (const auto& r : rows) {
    kaggle.add_kernel({.ref = REF, .log_events = had});
    service::SeenLog seen_log;
    Lines first;
    ASSERT_EQ(service::stream_logs(REF, first.sink(), {.seen_log = &seen_log}), 3u) << r.name;
    kaggle.run_again(REF, {.log_events = r.now, .stream_ends = r.ends});
    Lines lines;
    bool replaced = false;
    try {
      EXPECT_EQ(service::stream_logs(REF, lines.sink(), {.seen_count = 3, .seen_log = &seen_log}),
                std::max<std::size_t>(3, r.now.size()))
          << r.name;
    } catch (const service::RunReplaced&) {
      replaced = true;
    }
    EXPECT_EQ(replaced, r.replaced) << r.name;
    EXPECT_EQ(lines.seen, r.lines) << r.name;
  }
  // Once cleared, the new run's log is had from its first event.
  kaggle.add_kernel({.ref = REF, .log_events = had});
  service::SeenLog seen_log;
  Lines lines;
  service::stream_logs(REF, lines.sink(), {.seen_log = &seen_log});
  kaggle.run_again(REF, {.log_events = log({"other 1"})});
  EXPECT_THROW(service::stream_logs(REF, lines.sink(), {.seen_count = 3, .seen_log = &seen_log}), service::RunReplaced);
  seen_log.clear();
  EXPECT_EQ(service::stream_logs(REF, lines.sink(), {.seen_log = &seen_log}), 1u);
  EXPECT_EQ(lines.seen, (std::vector<std::string>{"line 1\n", "line 2\n", "line 3\n", "other 1\n"}));
}

// An event whose text may end in a token's start waits for the next one; a stream cut between
// them drops it, for the replay to bring. It was had all the same: a replay alike in all that
// was shown but not in it is another run's, and the same run's shows it once, its token hidden.
TEST_F(ServiceTest, AnEventHeldAtACutIsHadAndToldFromAnotherRunsAtItsPlace) {
  const std::string token = "KGAT_0123456789abcdef0123456789abcdef";
  const std::vector<Json> had = {event("line 1\n"), event("key " + token.substr(0, 9)), event(token.substr(9) + "\n"),
                                 event("line 4\n")};
  struct Row {
    const char* name;
    std::vector<Json> now;  // the kernel's log at the second attachment
    bool replaced;
    std::vector<std::string> lines;  // what the two attachments hand on
  } rows[] = {
      {"the same run", had, false, {"line 1\n", "key ***", "\n", "line 4\n"}},
      {"another run alike in what was shown", {event("line 1\n"), event("other 2\n"), event("other 3\n")}, true, {"line 1\n"}},
  };
  int row = 0;
  for (const auto& r : rows) {
    const std::string ref = "tester/row-" + std::to_string(++row);  // the fake counts connections by kernel
    kaggle.add_kernel({.ref = ref, .states = {"RUNNING"}, .log_events = had, .stream_cuts = {2}});
    service::SeenLog seen_log;
    Lines lines;
    std::size_t seen = 0;
    try {
      service::stream_logs(ref, lines.sink(), {.seen_log = &seen_log});
      ADD_FAILURE() << r.name << ": expected LogStreamInterrupted";
    } catch (const service::LogStreamInterrupted& e) {
      seen = e.count();
    }
    EXPECT_EQ(seen, 1u) << r.name;
    kaggle.run_again(ref, {.states = {"RUNNING"}, .log_events = r.now});
    bool replaced = false;
    try {
      EXPECT_EQ(service::stream_logs(ref, lines.sink(), {.seen_count = seen, .seen_log = &seen_log}), r.now.size())
          << r.name;
    } catch (const service::RunReplaced&) {
      replaced = true;
    }
    EXPECT_EQ(replaced, r.replaced) << r.name;
    EXPECT_EQ(lines.seen, r.lines) << r.name;
  }
}

// A connection that closes in the middle of an event's line brought no event there: the replay
// brings it whole, the same run's, never a piece of its JSON. The log's end needs no line end.
TEST_F(ServiceTest, ALineTheStreamClosedBeforeItsEndIsNoEvent) {
  kaggle.add_kernel({.ref = REF, .states = {"RUNNING"}, .log_events = numbered_events(2)});
  const std::string first = "data: " + event("line 1\n").dump() + "\n\n";
  kaggle.script("/v1/kernels/logs/stream/", {.body = first + R"(data: {"stream_name": "std)", .content_type = "text/event-stream"});
  service::SeenLog seen_log;
  Lines lines;
  ASSERT_EQ(service::stream_logs(REF, lines.sink(), {.seen_log = &seen_log}), 1u);
  EXPECT_EQ(service::stream_logs(REF, lines.sink(), {.seen_count = 1, .seen_log = &seen_log}), 2u);
  EXPECT_EQ(lines.seen, texts(1, 2));

  kaggle.script("/v1/kernels/logs/stream/", {.body = first + "data: " + event("saved in 3k").dump() + "\n\ndata: END_OF_LOG",
                                             .content_type = "text/event-stream"});
  Lines ended;
  EXPECT_EQ(service::stream_logs(REF, ended.sink()), 2u);
  EXPECT_EQ(ended.seen, (std::vector<std::string>{"line 1\n", "saved in 3k"}));
}

// An answer that brings no log is no end of it, whatever its status: only Kaggle's end mark, a
// finished log's list read to its closing bracket, or a text ends the log. The rest closed early.
TEST_F(ServiceTest, OnlyTheLogsOwnEndEndsIt) {
  const std::string a = event("a\n").dump();
  struct Row {
    const char* name;
    Reply answer;
    bool at_end;
    std::size_t events;
  } rows[] = {
      {"204 No Content", {.status = 204, .body = "", .content_type = ""}, false, 0},
      {"an empty JSON answer", {.body = "", .content_type = "application/json"}, false, 0},
      {"an empty text", {.body = "", .content_type = "text/plain"}, false, 0},
      {"a blank text", {.body = " \r\n", .content_type = "text/plain"}, true, 1},
      {"a list never closed", {.body = "[" + a + ", ", .content_type = "application/json"}, false, 1},
      {"an empty list", {.body = " [ ]", .content_type = "application/json"}, true, 0},
      {"a list", {.body = "[" + a + "]", .content_type = "application/json"}, true, 1},
      {"a text", {.body = "a\n", .content_type = "text/plain"}, true, 1},
      {"an event stream closed", {.body = "data: " + a + "\n\n", .content_type = "text/event-stream"}, false, 1},
      {"an event stream at its end mark", {.body = "data: " + a + "\n\ndata: END_OF_LOG\n\n", .content_type = "text/event-stream"}, true, 1},
  };
  kaggle.add_kernel({.ref = REF, .states = {"COMPLETE"}});
  for (const Row& r : rows) {
    kaggle.script("/v1/kernels/logs/stream/", r.answer);
    bool at_end = !r.at_end;
    EXPECT_EQ(service::stream_logs(REF, [](const std::string&) {}, {.at_end = &at_end}), r.events) << r.name;
    EXPECT_EQ(at_end, r.at_end) << r.name;
  }
}

// Once a run has ended Kaggle sends its log as one list, which is read otherwise than the live
// stream: an event longer than is read of one is cut at another place, and one whose JSON is
// not UTF-8 is shown mended. Its replay in that form is still the same run's.
TEST_F(ServiceTest, AFinishedLogIsTheSameRunsWhereItIsReadOtherwiseThanTheLiveStream) {
  const std::string long_event = R"({"data": ")" + std::string(3 * kaggle::MAX_LINE_BYTES, 'x') + R"("})";
  struct Row {
    const char* name;
    std::string middle;  // the JSON of the event between two ordinary ones
  } rows[] = {
      {"an event too long to be read whole", long_event},
      {"an event whose JSON is not UTF-8", "{\"data\": \"caf\xe9\\n\"}"},
  };
  auto live = [](const std::vector<std::string>& events) {
    Reply reply{.body = "", .content_type = "text/event-stream"};
    for (const auto& e : events) reply.body += "data: " + e + "\n\n";
    reply.body += "data: END_OF_LOG\n\n";
    return reply;
  };
  auto finished = [](const std::vector<std::string>& events) {
    return Reply{.body = "[" + base::text::join(events, ", ") + "]", .content_type = "application/json"};
  };
  const std::string first = event("line 1\n").dump();
  const std::string last = event("line 3\n").dump();
  for (const auto& r : rows) {
    kaggle.add_kernel({.ref = REF, .states = {"RUNNING"}});
    kaggle.script("/v1/kernels/logs/stream/", live({first, r.middle, last}));
    kaggle.script("/v1/kernels/logs/stream/", finished({first, r.middle, last}));
    service::SeenLog seen_log;
    Lines lines;
    ASSERT_EQ(service::stream_logs(REF, lines.sink(), {.seen_log = &seen_log}), 3u) << r.name;
    EXPECT_EQ(service::stream_logs(REF, lines.sink(), {.seen_count = 3, .seen_log = &seen_log}), 3u) << r.name;
    EXPECT_EQ(lines.seen.size(), 3u) << r.name;
    // Another run with such an event at the same place is still told by the events around it.
    kaggle.script("/v1/kernels/logs/stream/", finished({event("other 1\n").dump(), r.middle, last}));
    EXPECT_THROW(service::stream_logs(REF, lines.sink(), {.seen_count = 3, .seen_log = &seen_log}), service::RunReplaced)
        << r.name;
  }
}

TEST_F(ServiceTest, EventsWithoutTextAreCountedAndEmptyTextIsHandedOn) {
  kaggle.add_kernel({.ref = REF,
                     .log_events = {event("a\n"), Json{{"stream_name", "stdout"}, {"time", 2}}, event(""),
                                    Json{{"data", nullptr}}, event("b\n")}});
  Lines lines;
  EXPECT_EQ(service::stream_logs(REF, lines.sink()), 5u);
  EXPECT_EQ(lines.seen, (std::vector<std::string>{"a\n", "", "b\n"}));
}

// An event that a token cut across three hides whole is counted, but has nothing to hand on: a
// live log shows no empty row for it. An event with no text at all hands on its empty text.
TEST_F(ServiceTest, AnEventHiddenWholeIsCountedAndHandsNothingOn) {
  const std::string token = "KGAT_0123456789abcdef0123456789abcdef";
  kaggle.add_kernel({.ref = REF,
                     .log_events = {event("key " + token.substr(0, 9)), event(token.substr(9, 12)),
                                    event(token.substr(21) + " used\n"), event(""), event("b\n")}});
  Lines lines;
  EXPECT_EQ(service::stream_logs(REF, lines.sink()), 5u);
  EXPECT_EQ(lines.seen, (std::vector<std::string>{"key ***", " used\n", "", "b\n"}));
}

TEST_F(ServiceTest, AnEventThatIsNoMapBreaksTheStreamUnlessItIsAReplay) {
  kaggle.add_kernel({.ref = REF, .log_events = {event("a\n"), Json::array({1}), event("b\n")}});
  Lines lines;
  try {
    service::stream_logs(REF, lines.sink());
    ADD_FAILURE() << "expected LogStreamInterrupted";
  } catch (const service::LogStreamInterrupted& e) {
    EXPECT_EQ(e.count(), 1u);
    EXPECT_STREQ(e.what(), "a log event is not a map");
  }
  EXPECT_EQ(lines.seen, (std::vector<std::string>{"a\n"}));
  // Seen before, it is counted and passed over like any replay.
  lines.seen.clear();
  EXPECT_EQ(service::stream_logs(REF, lines.sink(), {.seen_count = 2}), 3u);
  EXPECT_EQ(lines.seen, (std::vector<std::string>{"b\n"}));
}

TEST_F(ServiceTest, ShouldStopIsAskedPerEventAndKeepsTheCount) {
  struct Row {
    std::size_t seen;
    int stop_at;  // 1-based event at which should_stop says yes
    std::size_t result;
    std::vector<std::string> lines;
  } rows[] = {{0, 1, 0, {}}, {3, 1, 3, {}}, {2, 5, 4, texts(3, 4)}};
  kaggle.add_kernel({.ref = REF, .log_events = numbered_events(8)});
  for (const auto& r : rows) {
    Lines lines;
    int asked = 0;
    auto count = service::stream_logs(REF, lines.sink(),
                                  {.seen_count = r.seen, .should_stop = [&] { return ++asked == r.stop_at; }});
    EXPECT_EQ(count, r.result) << r.seen << "/" << r.stop_at;
    EXPECT_EQ(lines.seen, r.lines) << r.seen << "/" << r.stop_at;
  }
}

TEST_F(ServiceTest, FailingToOpenTheStreamKeepsTheCountAndTheCause) {
  try {
    service::stream_logs("tester/no-such-kernel", [](const std::string&) {}, {.seen_count = 7});
    FAIL() << "expected LogStreamInterrupted";
  } catch (const service::LogStreamInterrupted& e) {
    EXPECT_EQ(e.count(), 7u);
    EXPECT_STREQ(e.what(), "404 Not Found: Kernel not found");
    EXPECT_EQ(e.http_status(), 404);
    EXPECT_THROW(std::rethrow_exception(e.cause()), kaggle::HttpError);
  }
}

TEST_F(ServiceTest, AStreamRefusedAsALoginIsRepeatedOnceAfterAFreshSignIn) {
  kaggle.add_kernel({.ref = REF, .log_events = numbered_events(3)});
  kaggle.script("/v1/kernels/logs/stream/", Reply::error(401, "Unauthenticated"));
  Lines lines;
  EXPECT_EQ(service::stream_logs(REF, lines.sink()), 3u);
  EXPECT_EQ(lines.seen, texts(1, 3));
  EXPECT_EQ(kaggle.count("/v1/kernels/logs/stream/"), 2u);
}

TEST_F(ServiceTest, CallbackFailuresPassThroughUnwrapped) {
  kaggle.add_kernel({.ref = REF, .log_events = numbered_events(3)});
  EXPECT_THROW(service::stream_logs(REF, [](const std::string&) { throw std::out_of_range("full"); }), std::out_of_range);
  EXPECT_THROW(service::stream_logs(REF, [](const std::string&) {}, {.should_stop = []() -> bool { throw base::ValueError("no"); }}),
               base::ValueError);
}

TEST_F(ServiceTest, AnotherThreadCanEndAStreamThatWaitsForEvents) {
  kaggle.add_kernel({.ref = REF, .log_events = numbered_events(50), .event_delay_seconds = 0.2});
  service::StreamStop stop;
  Lines lines;
  std::atomic<int> got{0};
  std::size_t count = 0;
  std::thread reader([&] {
    count = service::stream_logs(REF, [&](const std::string& t) {
      lines.seen.push_back(t);
      ++got;
    }, {.stop = &stop});
  });
  while (got.load() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  stop.request();
  reader.join();
  EXPECT_LT(count, 50u);
  EXPECT_EQ(count, lines.seen.size());
  // A stopped stream hands on nothing more, also on a new attachment.
  EXPECT_EQ(service::stream_logs(REF, lines.sink(), {.seen_count = count, .stop = &stop}), count);
}

TEST_F(ServiceTest, AFinishedRunsCompleteLog) {
  kaggle.add_kernel({.ref = REF, .log_events = {event("Epoch 1/2\n"), event("Epoch 2/2\n"), Json{{"time", 3}}},
                     .log_form = LogForm::Finished});
  EXPECT_EQ(service::fetch_logs(REF), "Epoch 1/2\nEpoch 2/2\n");
  // The stream of a finished run is the same log, delivered whole.
  Lines lines;
  EXPECT_EQ(service::stream_logs(REF, lines.sink()), 3u);
  EXPECT_EQ(lines.seen, (std::vector<std::string>{"Epoch 1/2\n", "Epoch 2/2\n"}));
  kaggle.add_kernel({.ref = "tester/quiet", .log_events = {}});
  EXPECT_EQ(service::fetch_logs("tester/quiet"), "");
}

TEST_F(ServiceTest, AFinishedRunThatPrintedNothingHasNoLogOnEveryRoad) {
  kaggle.add_kernel({.ref = REF, .log_form = LogForm::Finished});  // the stream answers "[]"
  Lines lines;
  EXPECT_EQ(service::stream_logs(REF, lines.sink()), 0u);
  EXPECT_TRUE(lines.seen.empty());
  for (const char* log : {"[]", " \n[ ]\r\n\t"}) {
    const Reply answer = Reply::json({{"files", Json::array()}, {"log", log}, {"nextPageToken", ""}});
    kaggle.script("ListKernelSessionOutput", answer);
    EXPECT_EQ(service::fetch_logs(REF), "") << log;
    kaggle.script("ListKernelSessionOutput", answer);
    std::vector<std::string> pieces;
    service::fetch_logs_each(REF, [&](std::string_view t) { pieces.emplace_back(t); });
    EXPECT_TRUE(pieces.empty()) << log << ": " << (pieces.empty() ? "" : pieces.front());
  }
  // Read as it came: the whole-answer reading never had to ask again.
  EXPECT_EQ(kaggle.count("ListKernelSessionOutput"), 4u);
}

TEST_F(ServiceTest, ACompleteLogThatIsNoTextIsReadAsText) {
  kaggle.add_kernel({.ref = REF});
  struct Row {
    Json log;
    std::string text;
  } rows[] = {{nullptr, ""}, {12, "12"}};
  for (const auto& r : rows) {
    const Reply answer = Reply::json({{"files", Json::array()}, {"log", r.log}, {"nextPageToken", ""}});
    kaggle.script("ListKernelSessionOutput", answer);
    EXPECT_EQ(service::fetch_logs(REF), r.text) << r.log.dump();
    kaggle.script("ListKernelSessionOutput", answer);
    std::string text;
    service::fetch_logs_each(REF, [&](std::string_view t) { text += t; });
    EXPECT_EQ(text, r.text) << r.log.dump();
  }
}

TEST_F(ServiceTest, ACompleteLogIsAskedForAgainOnlyWhileNoTextWentOut) {
  kaggle.add_kernel({.ref = REF, .log_events = {event("a\n")}});
  // A refused sign-in inside a 2xx answer: a list of events is still held, so a fresh sign-in
  // asks again.
  kaggle.script("ListKernelSessionOutput",
                Reply::json({{"log", Json::array({event("a\n")}).dump()}, {"code", 401}, {"message", "expired"}}));
  std::string text;
  service::fetch_logs_each(REF, [&](std::string_view t) { text += t; });
  EXPECT_EQ(text, "a\n");
  EXPECT_EQ(kaggle.count("ListKernelSessionOutput"), 2u);
  // Plain text has gone out as it came: asking again would hand it on twice.
  kaggle.script("ListKernelSessionOutput", Reply::json({{"log", "plain\n"}, {"code", 401}, {"message", "expired"}}));
  text.clear();
  EXPECT_THROW(service::fetch_logs_each(REF, [&](std::string_view t) { text += t; }), kaggle::ProtocolError);
  EXPECT_EQ(text, "plain\n");
  EXPECT_EQ(kaggle.count("ListKernelSessionOutput"), 3u);
}

}  // namespace
}  // namespace service_test
