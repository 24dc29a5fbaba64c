// logs: the refused option mixes, the one-shot print with --since/--tail/--cursor, the JSON
// stream, the --output copy, and a follow of a run that has already finished.
#include <gtest/gtest.h>

#include <cerrno>
#include <string_view>

#include "base/error.h"
#include "base/text.h"
#include "commands/run/logs.h"
#include "commands/run/run_fixture.h"
#include "commands/tree_harness.h"
#include "term/stream.h"
#include "ui/capture.h"
#include "ui/json.h"

namespace {

using namespace run_test;
using commands::logs::Options;

class Logs : public RunCommandTest {
 protected:
  /// A finished kernel whose log is these event texts.
  void with_log(const std::vector<std::string>& texts, std::vector<std::string> states = {"COMPLETE"}) {
    std::vector<base::Json> events;
    for (const auto& t : texts) events.push_back(event(t));
    kaggle.add_kernel({.ref = REF, .states = std::move(states), .log_events = events});
  }
  int logs(Options o) {
    if (!o.kernel_ref) o.kernel_ref = REF;
    return status_of([&] { return commands::logs::run(o); });
  }
};

TEST(LogsHelp, EveryExampleRemarkStartsAtTheFortyFourthCharacter) {
  const std::string examples[] = {
      "  tovrin logs                              # the project in this folder",
      "  tovrin logs kestrel/my-model --tail 50   # the last 50 lines",
      "  tovrin logs --follow                     # until the kernel finishes",
      "  tovrin logs > run.txt                    # plain redirection",
  };
  std::string block = "  Examples:\n";
  for (const auto& line : examples) {
    EXPECT_EQ(line.find('#'), 43u) << line;
    block += "  " + line + "\n";  // the help's own indent before each kept line
  }
  const std::string help = commands_test::run_line({"logs", "--help"}).out;
  EXPECT_NE(help.find(block + "\n"), std::string::npos) << help;
}

TEST_F(Logs, RefusesOptionMixesBeforeAskingOrCreatingAnything) {
  const std::string copy = (dir / "copy.txt").string();
  struct Row {
    Options o;
    const char* message;
  } rows[] = {
      {{.follow = true, .tail = 5}, "--tail cannot be combined with --follow: the end of a live log has not happened yet."},
      {{.tail = 0}, "--tail must be a positive number of lines."},
      {{.follow = true, .since = 0},
       "--since/--cursor work with the fetched log, not with --follow: a follow already resumes itself, and the two "
       "count different things."},
      {{.follow = true, .cursor = true},
       "--since/--cursor work with the fetched log, not with --follow: a follow already resumes itself, and the two "
       "count different things."},
      {{.since = -1}, "--since must be a line count from a previous --cursor (zero or more)."},
  };
  for (auto r : rows) {
    r.o.kernel_ref = REF;
    r.o.output_file = copy;
    ui::Capture cap;
    try {
      commands::logs::run(r.o);
      ADD_FAILURE() << "accepted: " << r.message;
    } catch (const cli::UsageError& e) {
      EXPECT_STREQ(e.what(), r.message);
    }
    EXPECT_EQ(cap.out() + cap.err(), "");
  }
  EXPECT_TRUE(kaggle.requests().empty());
  EXPECT_FALSE(fs::exists(copy));
}

TEST_F(Logs, OneShotPrintsTheSelectedLinesAndTheCursor) {
  struct Row {
    const char* name;
    std::vector<std::string> log;
    Options o;
    std::string out;
    std::string err;
  } rows[] = {
      {"every line boundary", {"a\r\nb\rc"}, {}, "a\nb\nc\n", ""},
      {"final line break, inner empty line", {"x\n\n", "y\n"}, {}, "x\n\ny\n", ""},
      {"since and tail", {"1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14\n15\n"}, {.tail = 3, .since = 10, .cursor = true},
       "13\n14\n15\n", "Cursor: 15  (next time:  --since 15  for only what is new)\n"},
      {"tail longer than the log", {"1\n2\n"}, {.tail = 50}, "1\n2\n", ""},
      {"empty log", {}, {.since = 0, .cursor = true}, "",
       "No logs available yet for tester/my-notebook.\nCursor: 0  (next time:  --since 0  for only what is new)\n"},
      {"nothing new", {"1\n2\n"}, {.since = 2, .cursor = true}, "",
       "Nothing new since line 2 of tester/my-notebook.\nCursor: 2  (next time:  --since 2  for only what is new)\n"},
      {"since past the end", {"1\n2\n"}, {.since = 9}, "", "Nothing new since line 9 of tester/my-notebook.\n"},
  };
  for (const auto& r : rows) {
    FakeKaggle fresh;
    fresh.use(env);
    service::reset_api_cache();
    std::vector<base::Json> events;
    for (const auto& t : r.log) events.push_back(event(t));
    fresh.add_kernel({.ref = REF, .log_events = events});
    ui::Capture cap;
    EXPECT_EQ(logs(r.o), 0) << r.name;
    EXPECT_EQ(cap.out(), r.out) << r.name;
    EXPECT_EQ(cap.err(), r.err) << r.name;
  }
}

TEST_F(Logs, JsonModeStreamsAHeaderOneDocumentPerLineAndTheCursor) {
  with_log({"first\n", "second\n"});
  ui::Capture cap;
  ui::set_json(true);
  ASSERT_EQ(logs({.cursor = true}), 0);
  std::vector<std::string> docs = base::text::splitlines(cap.out());
  ASSERT_EQ(docs.size(), 4u) << cap.out();
  EXPECT_EQ(base::json::parse(docs[0])["data"].dump(), R"({"ref":"tester/my-notebook","stream":"ndjson","follow":false})");
  EXPECT_EQ(docs[1], R"({"line": "first"})");
  EXPECT_EQ(docs[2], R"({"line": "second"})");
  base::Json cursor = base::json::parse(docs[3]);
  EXPECT_EQ(cursor["command"], "logs");
  EXPECT_EQ(cursor["data"].dump(), R"({"ref":"tester/my-notebook","cursor":2})");
  EXPECT_NE(cap.err().find("Cursor: 2"), std::string::npos);
}

TEST_F(Logs, OutputFileCopiesEveryPrintedLineAndSaysWhereItIs) {
  with_log({"a\r\n", "b\n"});
  const std::string copy = (work() / "run.txt").string();
  {
    ui::Capture cap;
    ASSERT_EQ(logs({.output_file = copy}), 0);
    EXPECT_EQ(cap.out(), "a\nb\n");
    EXPECT_EQ(cap.err(), "Log written to  " + copy + "\n");
    EXPECT_EQ(dir.read("run.txt"), "a\nb\n");
  }
  // A failed fetch still closes the copy and says where it is.
  kaggle.script("ListKernelSessionOutput", Reply::error(500, "logs are resting"));
  ui::Capture cap;
  EXPECT_EQ(logs({.output_file = copy}), 1);
  EXPECT_EQ(cap.err(),
            "✗  Could not fetch logs for tester/my-notebook: 500 Internal Server Error: logs are resting\n"
            "Log written to  " + copy + "\n");
  EXPECT_EQ(dir.read("run.txt"), "");
}

TEST_F(Logs, AListThatIsNotAllEventsIsShownAsItIs) {
  // As the whole-answer reading always showed it: the text itself, read again whole.
  kaggle.add_kernel({.ref = REF, .log_events = {event("a\n"), base::Json(3)}});
  ui::Capture cap;
  ASSERT_EQ(logs({}), 0);
  EXPECT_EQ(cap.out(), base::Json::array({event("a\n"), 3}).dump() + "\n");
  EXPECT_EQ(kaggle.count("ListKernelSessionOutput"), 2u);
}

TEST_F(Logs, ACutAnswerIsAskedAgainOnlyWhileNothingWasPrinted) {
  // A list of events goes out once it is whole, so a cut answer is simply asked for again.
  with_log({"a\n", "b\n"});
  const base::Json events = base::Json::array({event("a\n"), event("b\n")});
  Reply cut = Reply::json({{"files", base::Json::array()}, {"log", events.dump()}, {"nextPageToken", ""}});
  cut.cut_after = cut.body.size() / 2;
  kaggle.script("ListKernelSessionOutput", cut);
  {
    ui::Capture cap;
    ASSERT_EQ(logs({}), 0);
    EXPECT_EQ(cap.out(), "a\nb\n");
  }
  EXPECT_EQ(kaggle.count("ListKernelSessionOutput"), 2u);
  // Plain text goes out as it arrives: once lines were printed the answer is not asked again,
  // which would print them twice.
  Reply plain = Reply::json({{"log", "one\ntwo\nthree\n"}});
  plain.cut_after = plain.body.find("three");
  kaggle.script("ListKernelSessionOutput", plain);
  ui::Capture cap;
  EXPECT_EQ(logs({}), 1);
  EXPECT_EQ(cap.out(), "one\ntwo\n");
  EXPECT_NE(cap.err().find("Could not fetch logs for tester/my-notebook: Kaggle's answer to ListKernelSessionOutput "
                           "broke off"),
            std::string::npos)
      << cap.err();
  EXPECT_EQ(kaggle.count("ListKernelSessionOutput"), 3u);
}

TEST_F(Logs, AnOutputFileThatCannotBeOpenedStopsBeforeKaggleIsAsked) {
  with_log({"a\n"});
  ui::Capture cap;
  ui::set_json(true);
  EXPECT_EQ(logs({.output_file = "missing/run.txt"}), 1);
  EXPECT_EQ(cap.err(), "✗  Cannot write to missing/run.txt: No such file or directory\n");
  EXPECT_EQ(cap.out(), "");
  EXPECT_TRUE(kaggle.requests().empty());
}

// A log that cannot be had after the header ends `--json logs` with a failure document, so the
// lines before it are never taken for the whole log: the fetch failing, the sign-in refused.
TEST_F(Logs, AFailureAfterTheHeaderClosesTheJsonStream) {
  struct Row {
    const char* name;
    Reply reply;
    std::string message;
  } rows[] = {
      {"answered 503", Reply::error(503, "Service Unavailable").header("Retry-After", "0"),
       "Could not fetch logs for tester/my-notebook: 503 Service Unavailable: Service Unavailable"},
      {"sign-in refused", Reply::error(401, "Unauthenticated"), "Kaggle auth failed: 401 Unauthorized: Unauthenticated"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    FakeKaggle fresh;
    fresh.use(env);
    service::reset_api_cache();
    fresh.add_kernel({.ref = REF, .log_events = numbered_events(2)});
    fresh.script("ListKernelSessionOutput", r.reply, 10);
    ui::Capture cap;
    ui::set_json(true);
    int status = 0;
    try {
      commands::logs::run({.kernel_ref = REF});
    } catch (...) {
      status = commands::ending_status(std::current_exception(), cli::Mode::OneShot, "logs");
    }
    fresh.forget_scripts();
    EXPECT_EQ(status, 1);
    std::vector<std::string> docs = base::text::splitlines(cap.out());
    ASSERT_EQ(docs.size(), 2u) << cap.out();
    EXPECT_EQ(base::json::parse(docs[0])["ok"], true);
    base::Json closing = base::json::parse(docs[1]);
    EXPECT_EQ(closing["ok"], false);
    EXPECT_EQ(closing["command"], "logs");
    EXPECT_EQ(closing["data"], base::Json({{"ref", REF}, {"reason", "FAILED"}, {"message", r.message}}));
  }
}

// A follow whose stream could not bring the log whole, the fetch for the rest failing too, ends
// as a failed fetch does: status 1, one error line, and in JSON mode the closing failure
// document after the lines it did show.
TEST_F(Logs, AFollowWhoseRestCannotBeFetchedEndsAsAFailedFetch) {
  const std::string failed = "Could not fetch logs for tester/my-notebook: 503 Service Unavailable: Service Unavailable";
  for (bool json : {false, true}) {
    SCOPED_TRACE(json ? "--json" : "plain");
    FakeKaggle fresh;
    fresh.use(env);
    service::reset_api_cache();
    // Every stream closes holding back the run's last event, which may begin a token.
    fresh.add_kernel({.ref = REF,
                      .states = {"COMPLETE"},
                      .log_events = {event("line 1\n"), event("peak memory 512 K")},
                      .stream_ends = {2, 2, 2},
                      .ends_mid_line = true});
    fresh.script("ListKernelSessionOutput", Reply::error(503, "Service Unavailable").header("Retry-After", "0"), 10);
    ui::Capture cap;
    ui::set_json(json);
    int status = 0;
    try {
      commands::logs::run({.kernel_ref = REF, .follow = true});
    } catch (...) {
      status = commands::ending_status(std::current_exception(), cli::Mode::OneShot, "logs");
    }
    fresh.forget_scripts();
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(cap.err().ends_with("✗  " + failed + "\n")) << cap.err();
    if (!json) {
      EXPECT_EQ(cap.out(), "line 1\n");
      continue;
    }
    std::vector<std::string> docs = base::text::splitlines(cap.out());
    ASSERT_EQ(docs.size(), 3u) << cap.out();
    EXPECT_EQ(docs[1], R"({"line": "line 1"})");
    base::Json closing = base::json::parse(docs[2]);
    EXPECT_EQ(closing["ok"], false);
    EXPECT_EQ(closing["data"], base::Json({{"ref", REF}, {"reason", "FAILED"}, {"message", failed}}));
  }
}

TEST_F(Logs, FollowingAFinishedRunPrintsItsLogOnceAndStops) {
  with_log({"one\ntwo\n", "three\n"});
  const std::string copy = (work() / "follow.txt").string();
  ui::Capture cap;
  ui::set_json(true);
  ASSERT_EQ(logs({.follow = true, .output_file = copy}), 0);
  std::vector<std::string> docs = base::text::splitlines(cap.out());
  ASSERT_EQ(docs.size(), 3u) << cap.out();
  EXPECT_EQ(base::json::parse(docs[0])["data"]["follow"], true);
  EXPECT_EQ(docs[1], R"({"line": "one\ntwo"})");  // one event, one item, its inner line end kept
  EXPECT_EQ(docs[2], R"({"line": "three"})");
  EXPECT_EQ(cap.err(), "Run finished.  The complete log:  tovrin logs tester/my-notebook\nLog written to  " + copy + "\n");
  EXPECT_EQ(dir.read("follow.txt"), "one\ntwo\nthree\n");
}

// Standard output that takes `writes` writes, then fails each with `error`: a reader that went
// away (EPIPE), a full disk (ENOSPC).
class FailingOutput final : public term::Stream {
 public:
  FailingOutput(int writes, int error) : writes_(writes), error_(error) {}
  void write(std::string_view) override {
    if (writes_ == 0) base::throw_os_error("write", error_);
    --writes_;
  }
  bool is_terminal() const override { return false; }
  int width() const override { return 80; }

 private:
  int writes_;
  int error_;
};

// The copy is the log the user asked to keep: standard output that fails, or whose reader goes
// away, never cuts it short, and is never written to again; a failure that is not the reader
// leaving is said at once and fails the command once the copy is whole.
TEST_F(Logs, StandardOutputThatFailsNeverCutsTheCopyShort) {
  const std::string failed = "Cannot write the log: write stdout: No space left on device\n";
  struct Row {
    const char* name;
    bool json;
    int writes;  // taken before the failure (the header is the first in JSON mode)
    int error;
    int status;
    std::string said;
  } rows[] = {
      {"the reader gone after a line", false, 1, EPIPE, 0, ""},
      {"the reader gone after the header", true, 1, EPIPE, 0, ""},
      {"the reader gone before the header", true, 0, EPIPE, 0, ""},
      {"full after two lines", false, 2, ENOSPC, 1, failed},
      {"full after the header", true, 1, ENOSPC, 1, failed},
      {"full from the header", true, 0, ENOSPC, 1, failed},
  };
  const std::string copy = (work() / "run.txt").string();
  for (const bool follow : {false, true}) {
    for (const auto& r : rows) {
      SCOPED_TRACE(std::string(r.name) + (follow ? ", --follow" : ""));
      FakeKaggle fresh;
      fresh.use(env);
      service::reset_api_cache();
      fresh.add_kernel({.ref = REF, .log_events = numbered_events(5)});
      FailingOutput out(r.writes, r.error);
      ui::Capture cap;
      cap.redirect_output(out);
      ui::set_json(r.json);
      EXPECT_EQ(logs({.follow = follow, .output_file = copy}), r.status);
      EXPECT_EQ(dir.read("run.txt"), "line 1\nline 2\nline 3\nline 4\nline 5\n");
      EXPECT_EQ(cap.err(), r.said + (follow ? "Run finished.  The complete log:  tovrin logs tester/my-notebook\n" : "") +
                               "Log written to  " + copy + "\n");
      EXPECT_EQ(&ui::standard_output(), &out);  // put back for whatever the command's caller writes
    }
  }
}

// The kernel pushed again from elsewhere while its log is followed into a file: the file tells
// the two runs apart as the screen does, with the note between them.
TEST_F(Logs, AKernelRunAgainIsToldApartInTheOutputFileToo) {
  const std::string again = "The kernel was run again — its new run's log follows from the first line.";
  FakeKernel first{.ref = REF, .states = {"RUNNING"}, .log_events = numbered_events(3), .midway_after = 2};
  first.midway = [this] {
    kaggle.run_again(REF, {.states = {"RUNNING", "COMPLETE"}, .log_events = {event("other 1\n"), event("other 2\n")}});
  };
  kaggle.add_kernel(first);
  const std::string copy = (work() / "follow.txt").string();
  ui::Capture cap;
  ASSERT_EQ(logs({.follow = true, .output_file = copy}), 0);
  EXPECT_EQ(cap.out(), "line 1\nline 2\nline 3\nother 1\nother 2\n");
  EXPECT_EQ(cap.err(), again + "\nRun finished.  The complete log:  tovrin logs tester/my-notebook\nLog written to  " +
                           copy + "\n");
  EXPECT_EQ(dir.read("follow.txt"), "line 1\nline 2\nline 3\n" + again + "\nother 1\nother 2\n");
}

}  // namespace
