// The execute pipeline on a project folder against the fake Kaggle, with the fake clock: the
// main road, every way a run ends, the time budget, and the user's notebook kept safe.
#include "commands/run/watching/pipeline_fixture.h"

#include "base/file.h"
#include "base/text.h"
#include "base/threads.h"
#include "commands/run/watching/stream_watch.h"
#include "project/notebook/instrument.h"
#include "project/notebook/undo_sidecar.h"

namespace pipeline_test {
namespace {

using service_test::event;
using service_test::numbered_events;
using testing_support::FakeKernel;
using testing_support::FakeOutputFile;
using testing_support::Reply;

const char* kProgress = R"({"cells": [{"cell": 1, "elapsed": 1.25, "ts": 1, "status": "done"}]})";

class ExecutePipeline : public PipelineTest {};

TEST_F(ExecutePipeline, CompletedNotebookRunGoesTheWholeRoad) {
  make_project("analysis.ipynb", NOTEBOOK, "notebook", {{"dataset_sources", {"me/data", "you/more"}}});
  kaggle.add_kernel({.ref = REF,
                     .states = {"QUEUED", "RUNNING", "COMPLETE"},
                     .log_events = {event("[tovrin] cell tracker ready\n"), event("hello\n")},
                     .outputs = {{.name = "results.csv", .bytes = "a,b\n"}, {.name = "_tovrin_progress.json", .bytes = kProgress}}});
  Result r = run(settings());
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string out_dir = (home / "data" / "outputs" / "tester_my-notebook").string();
  EXPECT_TRUE(in_order(r.out, {"tovrin  ·  Execute",
                               "ℹ  Kernel:    tester/my-notebook\n",
                               "ℹ  Runtime:   default  (CPU)\n",
                               "ℹ  Notebook:  analysis.ipynb\n",
                               "ℹ  Outputs →  " + out_dir + "\n",
                               "ℹ  Datasets:  me/data, you/more\n\n",
                               "Cell tracker injected — per-cell report will be shown after run.\n",
                               "✓  Pushed — kernel is queued.\n\n",
                               "ℹ  Watching execution — streaming live logs…\n\n",
                               "✓  Execution complete!\n\n",
                               "✓  2 file(s) →  " + out_dir + "\n",
                               "    _tovrin_progress.json\n    results.csv\n",
                               "✓  Executed notebook →  " + out_dir + "/_notebook/my-notebook.ipynb\n",
                               "Cell Execution Report",
                               "1 cell(s)  —  1 done  0",
                               "1.2s",
                               "\n✓  All done.\n"}))
      << r.out;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(has(r.out, "hello\n")) << r.out;
  EXPECT_TRUE(has(r.out, "  [tovrin] cell tracker ready\n")) << r.out;
  // Instrumented for the upload only.
  EXPECT_TRUE(has(pushed_text(), "tovrin cell tracker")) << pushed_text();
  EXPECT_EQ(dir.read("proj/analysis.ipynb"), NOTEBOOK);
  EXPECT_FALSE(fs::exists(project::notebook::undo_sidecar(project() / "analysis.ipynb")));
  // The budget: the settle pause first, at its full length.
  ASSERT_FALSE(clock.sleeps().empty());
  EXPECT_EQ(clock.sleeps()[0], 5);
  // The quota snapshot of this push.
  Json config = Json::parse(base::file::read(home / "config" / "config.json"));
  EXPECT_TRUE(config.contains("quota_at_push:tester/my-notebook")) << config.dump();
}

TEST_F(ExecutePipeline, EveryOtherEndingStopsBeforeTheDownloads) {
  struct Row {
    const char* name;
    std::vector<std::string> states;
    std::string failure;
    long long timeout;
    int status;
    std::vector<std::string> err;
    std::vector<std::string> out;
  } rows[] = {
      {"error", {"RUNNING", "ERROR"}, "CUDA out of memory", 3600, 1, {"✗  Run failed: CUDA out of memory\n"}, {}},
      {"cancelled", {"CANCEL_ACKNOWLEDGED"}, "", 3600, 1,
       {"✗  Run did not complete — last status: cancelled\n"},
       {"ℹ  Check status:   tovrin status tester/my-notebook\n", "ℹ  Read the logs:  tovrin logs tester/my-notebook\n"}},
      {"timeout", {"RUNNING"}, "", 120, 124, {},
       {"⚠  Timed out after 120s — tovrin stopped waiting.\n",
        "⚠  The kernel tester/my-notebook is STILL RUNNING on Kaggle.\n",
        "ℹ  Stop it here:   https://www.kaggle.com/code/tester/my-notebook\n"}},
  };
  for (const auto& r : rows) {
    make_project();
    kaggle.add_kernel({.ref = REF, .states = r.states, .failure_message = r.failure, .outputs = {{.name = "x", .bytes = "x"}}});
    auto s = settings();
    s.timeout = r.timeout;
    Result got = run(s);
    EXPECT_EQ(got.status, r.status) << r.name;
    EXPECT_TRUE(in_order(got.err, r.err)) << r.name << got.err;
    EXPECT_TRUE(in_order(got.out, r.out)) << r.name << got.out;
    EXPECT_FALSE(has(got.out, "All done.")) << r.name;
    EXPECT_EQ(dir.read("proj/analysis.ipynb"), NOTEBOOK) << r.name;
  }
  EXPECT_EQ(kaggle.count("ListKernelSessionOutput"), 0u);
  EXPECT_EQ(kaggle.count("CancelKernelSession"), 0u) << "a timeout only warns unless asked to cancel";
}

// A run that failed or was stopped keeps its files on Kaggle only until the kernel runs again:
// its ending says how many and how to bring them down, and downloads nothing.
TEST_F(ExecutePipeline, ARunThatFailedOrWasStoppedSaysWhatItLeftOnKaggle) {
  auto left = [](const std::string& n) {
    return "⚠  The run left " + n +
           " output file(s) on Kaggle, kept only until the kernel runs again. Bring them down with:  tovrin pull "
           "tester/my-notebook\n";
  };
  const std::string limit = "Your notebook was stopped because it exceeded the max allowed execution duration.";
  struct Row {
    const char* name;
    std::vector<std::string> states;
    std::string failure;
    int outputs;
    std::optional<Reply> listing;  // in place of Kaggle's answer to the listing
    long long timeout;
    int status;
    std::string said;  // the line's count; "" when nothing is said
    std::size_t listings;
  } rows[] = {
      {"failed", {"RUNNING", "ERROR"}, "CUDA out of memory", 2, std::nullopt, 3600, 1, "2", 1},
      {"stopped at the time limit", {"RUNNING", "CANCEL_ACKNOWLEDGED"}, limit, 1, std::nullopt, 3600, 1, "1", 1},
      {"nothing written", {"ERROR"}, "", 0, std::nullopt, 3600, 1, "", 1},
      {"the listing fails", {"ERROR"}, "", 3, Reply::error(404, "Not found"), 3600, 1, "", 1},
      // Refused again after the fresh sign-in.
      {"the listing refused", {"ERROR"}, "", 3, Reply::error(401, "Unauthenticated"), 3600, 1, "", 2},
      {"timed out: the run goes on", {"RUNNING"}, "", 3, std::nullopt, 60, 124, "", 0},
  };
  for (const auto& r : rows) {
    make_project();
    std::vector<FakeOutputFile> outputs;
    for (int i = 0; i < r.outputs; ++i) outputs.push_back({.name = "ckpt-" + std::to_string(i) + ".pt", .bytes = "x"});
    kaggle.add_kernel({.ref = REF, .states = r.states, .failure_message = r.failure, .outputs = outputs});
    if (r.listing) kaggle.script("ListKernelFiles", *r.listing, static_cast<int>(r.listings));
    const std::size_t listings = kaggle.count("ListKernelFiles");
    auto s = settings();
    s.timeout = r.timeout;
    Result got = run(s);
    EXPECT_EQ(got.status, r.status) << r.name << got.err;
    EXPECT_EQ(has(got.out, "output file(s) on Kaggle"), !r.said.empty()) << r.name << got.out;
    if (!r.said.empty()) {
      EXPECT_TRUE(got.out.ends_with(left(r.said))) << r.name << got.out;
    }
    EXPECT_EQ(kaggle.count("ListKernelFiles") - listings, r.listings) << r.name;
  }
  EXPECT_EQ(kaggle.count("ListKernelSessionOutput") + kaggle.count("/storage/"), 0u) << "nothing downloaded";

  // In JSON mode the line goes where human text goes, and no document comes.
  make_project();
  kaggle.add_kernel({.ref = REF, .states = {"ERROR"}, .outputs = {{.name = "a", .bytes = "a"}}});
  Result json = run(settings(), true);
  EXPECT_EQ(json.status, 1);
  EXPECT_EQ(json.out, "");
  EXPECT_TRUE(json.err.ends_with(left("1"))) << json.err;
}

// A live log that never came through, or not to its end, is said at the end, with where the
// whole log is.
TEST_F(ExecutePipeline, ALiveLogThatNeverCameThroughIsSaidAtTheEnd) {
  const fs::path out_dir = home / "data" / "outputs" / "tester_my-notebook";
  const std::string lost = "⚠  The live log could not be shown. Fetch the whole log with:  tovrin logs tester/my-notebook\n";
  const std::string cut =
      "⚠  The live log could not be shown to its end. Fetch the whole log with:  tovrin logs tester/my-notebook\n";
  std::vector<std::size_t> failing_after_two(20, 0);  // two lines come through, then nothing
  failing_after_two[0] = 2;
  const std::string copy = "ℹ  It also came down with the outputs:  " + (out_dir / "my-notebook.log").string() + "\n";
  const std::string done = "✓  All done.\n";
  const std::vector<std::size_t> failing(20, 0);  // every connection, the last look's too
  struct Row {
    const char* name;
    std::vector<std::string> states;
    std::vector<std::size_t> cuts;
    int events;
    bool no_pull;
    bool earlier_log;  // a log an earlier pull left in the outputs folder
    std::vector<FakeOutputFile> outputs;
    int status;
    std::string ending;  // the end of standard output
    std::vector<std::size_t> ends = {};  // connections closed without the log's end mark
    bool page = false;                   // every stream request answered 200 with a web page
  } rows[] = {
      {"completed and pulled", {"RUNNING", "COMPLETE"}, failing, 2, false, false, {}, 0, lost + copy + done},
      {"an earlier run's log is never named", {"RUNNING", "COMPLETE"}, failing, 0, false, true, {}, 0, "\n" + lost + done},
      {"not pulled", {"RUNNING", "COMPLETE"}, failing, 2, true, false, {}, 0, "ℹ  Skipping pull (--no-pull).\n" + lost},
      {"failed", {"RUNNING", "ERROR"}, failing, 2, false, false, {}, 1, "\n" + lost},
      {"a file that did not come down", {"RUNNING", "COMPLETE"}, failing, 2, false, false,
       {{.name = "gone.csv", .bytes = "x", .expired_links = 99}}, 1, lost + copy},
      {"streamed", {"RUNNING", "COMPLETE"}, {}, 2, false, false, {}, 0, "\n" + done},
      {"cut short and pulled", {"RUNNING", "COMPLETE"}, failing_after_two, 4, false, false, {}, 0, cut + copy + done},
      {"cut short and failed", {"RUNNING", "ERROR"}, failing_after_two, 4, false, false, {}, 1, "\n" + cut},
      {"closed short of its end", {"RUNNING", "COMPLETE"}, {}, 4, false, false, {}, 0, cut + copy + done,
       failing_after_two},
      {"a web page for a log", {"RUNNING", "COMPLETE"}, {}, 2, false, false, {}, 0, lost + copy + done, {}, true},
  };
  for (const auto& r : rows) {
    make_project();
    fs::remove_all(out_dir);
    if (r.earlier_log) {
      fs::create_directories(out_dir);
      base::file::write_atomic(out_dir / "my-notebook.log", "an earlier run\n");
    }
    kaggle.add_kernel({.ref = REF,
                       .states = r.states,
                       .log_events = numbered_events(r.events),
                       .stream_cuts = r.cuts,
                       .stream_ends = r.ends,
                       .outputs = r.outputs});
    if (r.page) kaggle.script("/v1/kernels/logs/stream/", Reply::html(200), 50);
    auto s = settings();
    s.cell_report = false;
    s.no_pull = r.no_pull;
    Result got = run(s);
    kaggle.forget_scripts();
    EXPECT_EQ(got.status, r.status) << r.name << got.err;
    // On a loaded machine the run may be seen ending before the stream's first connection
    // brought anything: then none of the log was shown, and the ending must say so.
    std::string ending = r.ending;
    if ((r.cuts == failing_after_two || r.ends == failing_after_two) && got.out.find("line 1") == std::string::npos) {
      ending.replace(ending.find(cut), cut.size(), lost);
    }
    EXPECT_TRUE(got.out.ends_with(ending)) << r.name << "\n" << got.out;
    EXPECT_EQ(got.out.find("live log could not be shown"), got.out.rfind("live log could not be shown")) << r.name;
  }

  // In JSON mode the lines go where human text goes; standard output holds the one document.
  make_project();
  kaggle.add_kernel({.ref = REF, .states = {"RUNNING", "COMPLETE"}, .log_events = numbered_events(2), .stream_cuts = failing});
  auto s = settings();
  s.cell_report = false;
  Result json = run(s, true);
  EXPECT_EQ(json.status, 0);
  EXPECT_EQ(Json::parse(json.out)["command"], "execute");
  EXPECT_TRUE(json.err.ends_with(lost + copy + done)) << json.err;
}

// The kernel pushed again from elsewhere while execute watches the run it pushed: Kaggle answers
// for the other run from then on, so neither its state nor its outputs are taken for this run's.
TEST_F(ExecutePipeline, ARunReplacedByAnotherIsNeitherCalledCompleteNorPulled) {
  const std::string ending =
      "✗  The kernel was run again elsewhere before this run was seen to end: its outcome is unknown, and nothing was "
      "pulled.\n";
  const std::string where = "ℹ  Kaggle's state, log and outputs are now the other run's:  tovrin status tester/my-notebook\n";
  for (bool json : {false, true}) {
    make_project();
    kaggle.add_kernel({.ref = REF, .states = {"RUNNING"}, .log_events = numbered_events(3)});
    kaggle.run_again_at(REF, {{2,
                               {.states = {"COMPLETE"},
                                .log_events = {event("other 1\n"), event("other 2\n")},
                                .outputs = {{.name = "results.csv", .bytes = "theirs"},
                                            {.name = "_tovrin_progress.json", .bytes = kProgress}}}}});
    // The first status request is answered once the streamer has ended: by then the other run's
    // "complete" is what Kaggle answers.
    kaggle.during("GetKernelSessionStatus", [](const auto&) {
      for (int i = 0; i < 1000 && base::threads::count(std::string(commands::watching::LOG_STREAM_THREAD)) > 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
    Result r = run(settings(), json);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    const std::string stops = "⚠  The kernel was run again elsewhere: the live log is now another run's, so it stops here.\n";
    if (json) {
      // The log's lines are the only documents: no ending document, as after any failed run.
      EXPECT_EQ(r.out, "{\"line\": \"line 1\"}\n{\"line\": \"line 2\"}\n{\"line\": \"line 3\"}\n");
      EXPECT_TRUE(r.err.ends_with(stops + "\n" + ending + where)) << r.err;
    } else {
      EXPECT_TRUE(r.out.ends_with("line 1\nline 2\nline 3\n" + stops + "\n" + where)) << r.out;
      EXPECT_EQ(r.err, ending);
    }
    for (const char* claim : {"other 1", "complete", "All done."}) EXPECT_FALSE(has(r.out + r.err, claim)) << claim;
    EXPECT_EQ(dir.read("proj/analysis.ipynb"), NOTEBOOK);
  }
  EXPECT_EQ(kaggle.count("ListKernelSessionOutput"), 0u) << "nothing of the other run";
  EXPECT_FALSE(fs::exists(home / "data" / "outputs" / "tester_my-notebook"));
}

// The kernel pushed again from elsewhere at each moment of a run: before the run showed a line,
// with the lines already shown, mid-run, before the pull and during it. Whatever the log says,
// only the version the push made is this run: another is never shown, called complete or pulled
// as this run's.
TEST_F(ExecutePipeline, AnotherVersionIsNeverTakenForThisRun) {
  const std::string out_dir = (home / "data" / "outputs" / "tester_my-notebook").string();
  const std::string where = "ℹ  Kaggle's state, log and outputs are now the other run's:  tovrin status tester/my-notebook\n";
  const std::string unseen =
      "✗  The kernel was run again elsewhere before this run was seen to end: its outcome is unknown, and nothing was "
      "pulled.\n";
  const std::string during_pull = "✗  The kernel was run again elsewhere while this run's files were downloading: those in " +
                                  out_dir + " may be the other run's.\n";
  const std::vector<FakeOutputFile> theirs = {{.name = "results.csv", .bytes = "theirs"}};
  const std::vector<FakeOutputFile> ours = {{.name = "results.csv", .bytes = "ours"}};
  enum class Moment { FirstLine, Unversioned, SameLines, MidRun, AtTheEnd, DuringPull, SourcePull };
  struct Row {
    const char* name;
    Moment moment;
    std::string ending;
    std::vector<std::string> shown;  // of this run's log
    std::string never;               // a line only the other run's log holds
  } rows[] = {
      {"before the first line", Moment::FirstLine, unseen, {}, "line 1"},
      {"before the first line, the push answered without its version", Moment::Unversioned, unseen, {}, "line 1"},
      {"the same lines again", Moment::SameLines, unseen, {"line 1", "line 2"}, "line 3"},
      {"mid-run", Moment::MidRun, unseen, {}, "line 4"},  // the watch may end before "line 1" is printed
      {"at the run's end, polled only", Moment::AtTheEnd, unseen, {}, "theirs"},
      {"during the pull", Moment::DuringPull, during_pull, {}, ""},
      // The cell report's source: its own answer names the version it is.
      {"during the source pull", Moment::SourcePull, during_pull, {}, "Cell Execution Report"},
  };
  for (const Row& r : rows) {
    for (bool json : {false, true}) {
      SCOPED_TRACE(std::string(r.name) + (json ? " --json" : ""));
      make_project();
      auto s = settings();
      s.cell_report = false;
      const FakeKernel other = {.states = {"COMPLETE"}, .log_events = numbered_events(4), .outputs = theirs};
      switch (r.moment) {
        case Moment::FirstLine:
          kaggle.add_kernel({.ref = REF, .states = {"RUNNING"}});
          kaggle.run_again_at(REF, {{1, other}});
          break;
        case Moment::Unversioned:
          // Pushed again once the first question after the push was answered: as the first
          // stream opens. Before it, the other push's number would be the first answered.
          kaggle.add_kernel({.ref = REF, .states = {"RUNNING"}});
          kaggle.script("SaveKernel", Reply::json({{"ref", REF}, {"url", "https://www.kaggle.com/code/" + std::string(REF)}}).after_acting());
          kaggle.during("SaveKernel", [this, other](const auto&) {
            kaggle.during("GetKernel", [this, other, n = std::make_shared<int>(0)](const auto&) {
              if (++*n == 2) kaggle.run_again(REF, other);
            }, 2);
          });
          break;
        case Moment::SameLines:
          kaggle.add_kernel({.ref = REF, .states = {"RUNNING"}, .log_events = numbered_events(2), .stream_ends = {2}});
          kaggle.run_again_at(REF, {{2, {.states = {"COMPLETE"}, .log_events = numbered_events(3), .outputs = theirs}}});
          break;
        case Moment::MidRun: {
          FakeKernel mine = {.ref = REF, .states = {"RUNNING"}, .log_events = numbered_events(3), .midway_after = 1};
          mine.midway = [this, other] { kaggle.run_again(REF, other); };
          kaggle.add_kernel(mine);
          break;
        }
        case Moment::AtTheEnd:
          // Polled only: the first look at the version is the one before the push, the second
          // the run's end.
          s.stream_logs = false;
          kaggle.add_kernel({.ref = REF, .states = {"COMPLETE"}, .outputs = ours});
          kaggle.during(
              "GetKernel",
              [this, other, n = std::make_shared<int>(0)](const auto&) {
                if (++*n == 2) kaggle.run_again(REF, other);
              },
              2);
          break;
        case Moment::DuringPull:
          kaggle.add_kernel({.ref = REF, .states = {"COMPLETE"}, .outputs = ours});
          kaggle.during("ListKernelSessionOutput", [this, other](const auto&) { kaggle.run_again(REF, other); });
          break;
        case Moment::SourcePull:
          // Pushed again once the look after the outputs' pull has been answered.
          s.cell_report = true;
          kaggle.add_kernel({.ref = REF, .states = {"COMPLETE"}, .outputs = ours});
          kaggle.during("ListKernelSessionOutput", [this, other](const auto&) {
            kaggle.during("GetKernel", [this, other, n = std::make_shared<int>(0)](const auto&) {
              if (++*n == 2) kaggle.run_again(REF, other);
            }, 2);
          });
          break;
      }
      const std::size_t listings = kaggle.count("ListKernelSessionOutput");
      Result got = run(s, json);
      EXPECT_EQ(got.status, 1) << got.out << got.err;
      const std::string human = json ? got.err : got.out;
      if (json) {
        EXPECT_TRUE(got.err.ends_with(r.ending + where)) << got.err;
      } else {
        EXPECT_EQ(got.err, r.ending);
        EXPECT_TRUE(got.out.ends_with(where)) << got.out;
      }
      std::string lines;
      for (const auto& line : r.shown) lines += json ? "{\"line\": \"" + line + "\"}\n" : line + "\n";
      EXPECT_TRUE(has(got.out, lines)) << got.out;
      if (!r.never.empty()) {
        EXPECT_FALSE(has(got.out + got.err, r.never)) << got.out << got.err;
      }
      EXPECT_FALSE(has(got.out + got.err, "All done.")) << got.out << got.err;
      if (r.moment == Moment::DuringPull || r.moment == Moment::SourcePull) {
        // The files that came are listed, and the one document says the command did not succeed.
        EXPECT_TRUE(has(human, "✓  1 file(s) →  " + out_dir)) << human;
        if (json) {
          Json doc = Json::parse(base::text::splitlines(got.out).back());
          EXPECT_EQ(doc["ok"], false);
          EXPECT_EQ(doc["command"], "execute");
        }
      } else {
        EXPECT_EQ(kaggle.count("ListKernelSessionOutput"), listings) << "nothing pulled";
        EXPECT_FALSE(fs::exists(out_dir));
        if (r.moment != Moment::AtTheEnd) {
          EXPECT_FALSE(has(human, "complete")) << human;
        }
      }
      EXPECT_EQ(dir.read("proj/analysis.ipynb"), NOTEBOOK);
      fs::remove_all(out_dir);
    }
  }
}

TEST_F(ExecutePipeline, NoPullEmptyOutputsAndTheJsonDocument) {
  make_project();
  kaggle.add_kernel({.ref = REF, .states = {"COMPLETE"}});
  auto s = settings();
  s.no_pull = true;
  Result skipped = run(s, true);
  EXPECT_EQ(skipped.status, 0);
  EXPECT_EQ(skipped.out, "") << "no document without a download";
  EXPECT_TRUE(skipped.err.ends_with("\n\nℹ  Skipping pull (--no-pull).\n")) << skipped.err;
  EXPECT_EQ(kaggle.count("ListKernelSessionOutput"), 0u);

  s.no_pull = false;
  s.cell_report = false;
  Result empty = run(s, true);
  EXPECT_EQ(empty.status, 0);
  EXPECT_TRUE(has(empty.err, "⚠  No output files found — did your notebook save anything to /kaggle/working/?\n"));
  EXPECT_TRUE(has(empty.err, "✓  All done.\n"));
  Json doc = Json::parse(empty.out);
  EXPECT_EQ(doc["command"], "execute");
  EXPECT_EQ(doc["data"], Json({{"output_dir", (home / "data" / "outputs" / "tester_my-notebook").string()},
                               {"files", Json::array()},
                               {"count", 0},
                               {"ref", REF}}));
  EXPECT_FALSE(fs::exists(home / "data" / "outputs" / "tester_my-notebook" / "_notebook"))
      << "no kernel source without the report or --pull-notebook";
}

// Files that did not come down end execute once, as a failed pull ends: named at the end, status
// 1, one document whose "ok" says so. The tracker's record among them is said to be missing
// rather than every cell called skipped, and a record an earlier pull left is never read.
TEST_F(ExecutePipeline, FilesThatDidNotComeDownEndItOnce) {
  make_project();
  kaggle.add_kernel({.ref = REF,
                     .states = {"COMPLETE"},
                     .outputs = {{.name = "results.csv", .bytes = "a,b\n"},
                                 {.name = "_tovrin_progress.json", .bytes = kProgress, .expired_links = 4}}});  // two runs
  const fs::path out_dir = home / "data" / "outputs" / "tester_my-notebook";
  base::file::make_dirs(out_dir);
  base::file::write_atomic(out_dir / "_tovrin_progress.json",
                           R"({"cells": [{"cell": 1, "elapsed": 9.5, "ts": 1, "status": "done"}]})");
  Result r = run(settings(), true);
  EXPECT_EQ(r.status, 1) << r.err;
  auto docs = base::text::splitlines(r.out);
  ASSERT_EQ(docs.size(), 1u) << r.out;
  Json doc = Json::parse(docs[0]);
  EXPECT_EQ(doc["command"], "execute");
  EXPECT_EQ(doc["ok"], false);
  EXPECT_EQ(doc["data"]["files"], Json::array({(out_dir / "results.csv").string()}));
  EXPECT_EQ(doc["data"]["failed"], Json::array({{{"path", (out_dir / "_tovrin_progress.json").string()},
                                                 {"reason", "403 Forbidden"}}}));
  EXPECT_TRUE(in_order(r.err, {"✓  1 file(s) →  ", "✓  Executed notebook →  ",
                               "⚠  No per-cell report — the cell tracker's record (_tovrin_progress.json) did not "
                               "come down.\n"}))
      << r.err;
  EXPECT_TRUE(r.err.ends_with("✗  1 file(s) could not be downloaded:\n    _tovrin_progress.json  (403 Forbidden)\n"))
      << r.err;
  for (const char* absent : {"skipped", "9.5s", "Cell Execution Report", "All done.", "HTTPError"}) {
    EXPECT_FALSE(has(r.err, absent)) << absent << "\n" << r.err;
  }

  // The kernel source failing as well is one line where it happens; the ending stays the pull's.
  // The looks at the run's version fail too: they call the run no other's, and it goes on, its
  // files not called this run's either.
  kaggle.script("GetKernel", Reply::error(500, "Internal error"), 100);
  Result both = run(settings(), true);
  kaggle.forget_scripts();
  EXPECT_EQ(both.status, 1) << both.err;
  ASSERT_EQ(base::text::splitlines(both.out).size(), 1u) << both.out;
  EXPECT_EQ(Json::parse(both.out)["data"]["run_confirmed"], false) << both.out;
  EXPECT_TRUE(both.err.ends_with(
      "✗  Kernel source not downloaded — HTTPError: 500 Internal Server Error: Internal error\n"
      "✗  1 file(s) could not be downloaded:\n    _tovrin_progress.json  (403 Forbidden)\n"
      "⚠  Kaggle did not say which run of the kernel this was: the outcome and files above could not be "
      "confirmed as this run's.\n"))
      << both.err;
}

// A run whose outputs hold no tracker's record gets no report from the record an earlier pull
// left in the folder: that one is another run's.
TEST_F(ExecutePipeline, ARecordAnEarlierPullLeftIsNeverRead) {
  make_project();
  kaggle.add_kernel({.ref = REF, .states = {"COMPLETE"}, .outputs = {{.name = "results.csv", .bytes = "a,b\n"}}});
  const fs::path out_dir = home / "data" / "outputs" / "tester_my-notebook";
  base::file::make_dirs(out_dir);
  base::file::write_atomic(out_dir / "_tovrin_progress.json",
                           R"({"cells": [{"cell": 1, "elapsed": 9.5, "ts": 1, "status": "done"}]})");
  Result r = run(settings());
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "✓  Executed notebook →  ")) << r.out;
  EXPECT_FALSE(has(r.out, "9.5s")) << r.out;
}

// A fresh listing refused as a login ends execute as a refused sign-in, once what came is listed
// and what did not is named; Kaggle is asked nothing more.
TEST_F(ExecutePipeline, ARefusedFreshListingEndsItAsARefusedSignIn) {
  make_project();
  kaggle.add_kernel({.ref = REF,
                     .states = {"COMPLETE"},
                     .outputs = {{.name = "results.csv", .bytes = "a,b\n", .expired_links = 1},
                                 {.name = "_tovrin_progress.json", .bytes = kProgress}},
                     .sign_in_lapses_after_expired_link = true});
  Result r = run(settings());
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "✓  1 file(s) →  ")) << r.out;
  EXPECT_TRUE(in_order(r.err, {"✗  1 file(s) could not be downloaded:\n    results.csv  (403 Forbidden)\n",
                               "❌  Kaggle auth failed: 401 Unauthorized: Unauthenticated\n"}))
      << r.err;
  EXPECT_FALSE(has(r.out, "All done.")) << r.out;
  EXPECT_FALSE(fs::exists(home / "data" / "outputs" / "tester_my-notebook" / "_notebook"));
}

TEST_F(ExecutePipeline, TheSettlePauseSpendsAtMostHalfTheBudget) {
  struct Row {
    long long timeout;
    std::optional<double> first_sleep;
  } rows[] = {{3600, 5}, {2, 1}, {0, std::nullopt}};
  for (const auto& r : rows) {
    testing_support::FakeClock fresh;
    make_project();
    kaggle.add_kernel({.ref = REF, .states = {"RUNNING"}});
    auto s = settings();
    s.clock = &fresh;
    s.timeout = r.timeout;
    s.stream_logs = false;  // only the pipeline's own pauses on this clock
    auto polls = kaggle.count("GetKernelSessionStatus");
    EXPECT_EQ(run(s).status, 124) << r.timeout;
    auto sleeps = fresh.sleeps();
    if (r.first_sleep) {
      ASSERT_FALSE(sleeps.empty()) << r.timeout;
      EXPECT_EQ(sleeps[0], *r.first_sleep) << r.timeout;
    } else {
      EXPECT_TRUE(sleeps.empty()) << r.timeout;
      EXPECT_EQ(kaggle.count("GetKernelSessionStatus") - polls, 1u) << "one look even with no time left";
    }
  }
}

TEST_F(ExecutePipeline, RunModeTicksAndNeverWritesTheNotebook) {
  make_project();
  kaggle.add_kernel({.ref = REF, .states = {"QUEUED", "RUNNING", "RUNNING", "COMPLETE"},
                     .log_events = {event("not streamed\n")}, .outputs = {{.name = "o.txt", .bytes = "o"}}});
  fs::last_write_time(project() / "analysis.ipynb", fs::file_time_type::clock::now() - std::chrono::hours(1));
  auto before = fs::last_write_time(project() / "analysis.ipynb");
  auto s = settings();
  s.stream_logs = false;
  s.cell_report = false;
  s.title = "tovrin  ·  Full Run";
  s.success_message = "Run complete!";
  Result r = run(s, true);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(in_order(r.err, {"tovrin  ·  Full Run", "ℹ  Watching execution…\n", "○ queued  (waited 0s)",
                               "● running  (waited 15s)", "✓ complete  (waited 45s)", "✓  Run complete!"}))
      << r.err;
  EXPECT_FALSE(has(r.out + r.err, "not streamed"));
  EXPECT_EQ(Json::parse(r.out)["command"], "execute");
  EXPECT_EQ(Json::parse(r.out)["data"]["ref"], REF);
  EXPECT_FALSE(has(pushed_text(), "tovrin cell tracker"));
  EXPECT_EQ(fs::last_write_time(project() / "analysis.ipynb"), before);
  EXPECT_EQ(kaggle.count("/v1/kernels/logs/stream/"), 0u);
}

TEST_F(ExecutePipeline, ScriptProjectsHaveNoTrackerAndNoReport) {
  const std::string script = "print('train')\n";
  make_project("train.py", script, "script");
  kaggle.add_kernel({.ref = REF, .kernel_type = "script", .states = {"COMPLETE"}});
  Result plain = run(settings());
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_TRUE(in_order(plain.out, {"Script kernel — no per-cell report; the streamed logs are the run record.\n",
                                   "ℹ  Script:    train.py\n"}))
      << plain.out;
  EXPECT_FALSE(has(plain.out, "Cell tracker injected"));
  EXPECT_EQ(pushed_text(), script);
  EXPECT_FALSE(fs::exists(home / "data" / "outputs" / "tester_my-notebook" / "_notebook"));

  auto s = settings();
  s.pull_nb = true;
  s.cell_report = false;
  Result with_source = run(s);
  EXPECT_FALSE(has(with_source.out, "Script kernel")) << "said only when the report was on";
  EXPECT_TRUE(has(with_source.out, "✓  Source →  ")) << with_source.out;
  EXPECT_FALSE(has(with_source.out, "Cell Execution Report"));
}

TEST_F(ExecutePipeline, ARefusedUploadLeavesTheNotebookAsItWas) {
  make_project();
  kaggle.script("SaveKernel", Reply::json({{"error", "Notebook title is too short"}}));
  Result r = run(settings());
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(in_order(r.err, {"Kaggle rejected the push.", "Notebook title is too short",
                               "Nothing was started; fix the above and push again."}))
      << r.err;
  EXPECT_FALSE(has(r.out, "Pushed"));
  EXPECT_EQ(dir.read("proj/analysis.ipynb"), NOTEBOOK);
  EXPECT_FALSE(fs::exists(project::notebook::undo_sidecar(project() / "analysis.ipynb")));
  EXPECT_EQ(kaggle.count("GetKernelSessionStatus"), 0u);
}

// A runtime's switches reach kernel-metadata.json as the booleans the banner showed: Kaggle's
// texts as Kaggle reads them.
TEST_F(ExecutePipeline, HandEditedRuntimeSwitchesArePushedAsTheBannerShowsThem) {
  make_project();
  dir.write("proj/runtime.json", Json{{"active", "hand"},
                                      {"runtimes",
                                       {{"hand", {{"label", "By hand"}, {"enable_gpu", "tRUE"}, {"enable_tpu", "FALSE"},
                                                  {"enable_internet", "false"}}}}}}
                                     .dump(2));
  kaggle.add_kernel({.ref = REF, .states = {"COMPLETE"}});
  auto s = settings();
  s.no_pull = true;
  Result r = run(s);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.out, "ℹ  Runtime:   hand  (GPU)\n")) << r.out;
  const Json sent = kaggle.requests("SaveKernel").back().json();
  EXPECT_EQ(sent["enableGpu"], true);
  EXPECT_EQ(sent["enableTpu"], false);
  EXPECT_EQ(sent["enableInternet"], false);
  const Json written = base::json::parse(dir.read("proj/kernel-metadata.json"));
  EXPECT_EQ(written["enable_tpu"], false);
  EXPECT_EQ(written["enable_internet"], false);
}

TEST_F(ExecutePipeline, NotebooksAsEditorsSaveThemComeBackByteForByte) {
  struct Row {
    const char* fixture;
    int status;
  } rows[] = {
      {"jupyterlab.ipynb", 0},      // widget state, attachments, images, indent 1
      {"kaggle_editor.ipynb", 0},   // one line, no final line feed
      {"windows_crlf.ipynb", 0},    // CRLF, indent 4, no final line end
      {"bom.ipynb", 1},             // a byte-order mark: not JSON to Kaggle's reader, left alone
  };
  for (const auto& r : rows) {
    const std::string bytes =
        base::file::read(fs::path(TOVRIN_SOURCE_DIR) / "tests" / "commands" / "run" / "fixtures" / r.fixture);
    make_project("analysis.ipynb", bytes);
    kaggle.add_kernel({.ref = REF, .states = {"COMPLETE"}});
    Result got = run(settings());
    EXPECT_EQ(got.status, r.status) << r.fixture << got.err;
    EXPECT_EQ(dir.read("proj/analysis.ipynb"), bytes) << r.fixture;
    EXPECT_FALSE(fs::exists(project::notebook::undo_sidecar(project() / "analysis.ipynb"))) << r.fixture;
    if (r.status == 0) {
      EXPECT_TRUE(has(pushed_text(), "tovrin cell tracker")) << r.fixture;
    }
  }
}

TEST_F(ExecutePipeline, ANotebookAKilledRunLeftInstrumentedIsPutBackFirst) {
  make_project();
  const fs::path nb = project() / "analysis.ipynb";
  project::notebook::keep_undo(nb, NOTEBOOK, nb.parent_path());
  ASSERT_TRUE(project::notebook::inject_tracker(nb));
  kaggle.add_kernel({.ref = REF, .states = {"COMPLETE"}});
  auto s = settings();
  s.cell_report = false;  // even `run`, which never instruments, repairs what was left
  Result r = run(s);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.out, "⚠  Put back analysis.ipynb as it was before an earlier run that was stopped while the cell "
                         "tracker was in it.\n"))
      << r.out;
  EXPECT_EQ(dir.read("proj/analysis.ipynb"), NOTEBOOK);
  EXPECT_FALSE(has(pushed_text(), "tovrin cell tracker"));
  EXPECT_FALSE(fs::exists(project::notebook::undo_sidecar(nb)));
}

TEST_F(ExecutePipeline, TheRunIsWatchedUnderTheReferenceKaggleAnsweredWith) {
  make_project();
  kaggle.add_kernel({.ref = "tester/renamed-notebook", .states = {"COMPLETE"}, .outputs = {{.name = "r.txt", .bytes = "r"}}});
  kaggle.script("SaveKernel", Reply::json({{"ref", "/code/tester/renamed-notebook"}, {"url", "https://www.kaggle.com/code/tester/renamed-notebook"},
                                           {"versionNumber", 2}, {"error", ""}}));
  auto s = settings();
  s.cell_report = false;
  Result r = run(s, true);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.err, "⚠  Kaggle took the push as  tester/renamed-notebook  — watching that kernel, not "
                         "tester/my-notebook; set \"id\" in kernel-metadata.json to it.\n"))
      << r.err;
  for (const auto& req : kaggle.requests("GetKernelSessionStatus")) EXPECT_EQ(req.json()["kernelSlug"], "renamed-notebook");
  EXPECT_EQ(Json::parse(r.out)["data"]["ref"], "tester/renamed-notebook");
  EXPECT_EQ(Json::parse(r.out)["data"]["count"], 1);
}

// Kaggle made the version without a source it refused and started it: the run is watched,
// pulled and reported like any other, after one warning.
TEST_F(ExecutePipeline, APushWithRefusedSourcesGoesTheWholeRoad) {
  make_project("analysis.ipynb", NOTEBOOK, "notebook", {{"dataset_sources", {"tester/data", "other/private"}}});
  kaggle.refuse_on_push("other/private");
  kaggle.add_kernel({.ref = REF, .states = {"RUNNING", "COMPLETE"}, .outputs = {{.name = "o.txt", .bytes = "o"}}});
  auto s = settings();
  s.cell_report = false;
  Result r = run(s);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(in_order(r.out, {"⚠  Kaggle refused dataset other/private — version 2 was started without it.\n",
                               "✓  Pushed — kernel is queued.\n", "✓  Execution complete!\n", "✓  1 file(s) →  ",
                               "✓  All done.\n"}))
      << r.out;
  EXPECT_EQ(kaggle.kernel(REF)->dataset_sources, std::vector<std::string>{"tester/data"});
}

// A new kernel whose title is not its id: said before the push, and the kernel Kaggle made
// under the title is the one watched, with the advice to take its name.
TEST_F(ExecutePipeline, ANewKernelNamedAfterItsTitleIsWatchedThere) {
  make_project("analysis.ipynb", NOTEBOOK, "notebook", {{"title", "My Notebook, Take 2"}});
  kaggle.set_new_kernel_run({.states = {"COMPLETE"}});
  auto s = settings();
  s.cell_report = false;
  s.no_pull = true;
  Result r = run(s);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(in_order(r.out, {"⚠  The title \"My Notebook, Take 2\" resolves to tester/my-notebook-take-2, not to the "
                               "id tester/my-notebook: ",
                               "⚠  Kaggle took the push as  tester/my-notebook-take-2  — watching that kernel, not "
                               "tester/my-notebook; set \"id\" in kernel-metadata.json to it.\n",
                               "✓  Execution complete!\n"}))
      << r.out;
  for (const auto& req : kaggle.requests("GetKernelSessionStatus")) EXPECT_EQ(req.json()["kernelSlug"], "my-notebook-take-2");
}

// Kaggle's status service down for the whole wait: execute says so once while it waits, and its
// timeout says the run's state is unknown, never that it is still running.
TEST_F(ExecutePipeline, AWaitWhosePollsAllFailEndsInAnUnknownState) {
  make_project();
  kaggle.add_kernel({.ref = REF, .states = {"RUNNING"}, .outputs = {{.name = "x", .bytes = "x"}},
                     .status_errors = FakeKernel::EVERY_ONE, .status_errors_retry_after = 0});
  auto s = settings();
  s.timeout = 60;
  Result r = run(s);
  EXPECT_EQ(r.status, 124) << r.out << r.err;
  const std::string failing = "⚠  Status request failed (1 in a row): 500 Internal Server Error: Internal error — still waiting.\n";
  EXPECT_TRUE(has(r.out, failing)) << r.out;
  EXPECT_EQ(r.out.find("Status request failed"), r.out.rfind("Status request failed")) << "said once:\n" << r.out;
  EXPECT_TRUE(has(r.out, "⚠  The state of tester/my-notebook is unknown: the last ")) << r.out;
  // How many polls fit in the wait depends on the streamer's pauses, which share the clock.
  EXPECT_TRUE(has(r.out, " failed (500 Internal Server Error: Internal error).\n")) << r.out;
  EXPECT_FALSE(has(r.out, "STILL RUNNING")) << r.out;
  EXPECT_EQ(kaggle.count("ListKernelSessionOutput"), 0u);
  EXPECT_EQ(dir.read("proj/analysis.ipynb"), NOTEBOOK);
}

// A sign-in Kaggle refuses during the wait (and again after a fresh one) ends it as such.
TEST_F(ExecutePipeline, ARefusedSignInDuringTheWaitEndsIt) {
  make_project();
  kaggle.add_kernel({.ref = REF, .states = {"RUNNING"}});
  kaggle.script("GetKernelSessionStatus", Reply::error(401, "Unauthenticated"), 2);
  auto s = settings();
  s.stream_logs = false;
  Result r = run(s);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_TRUE(has(r.err, "❌  Kaggle auth failed: 401 Unauthorized: Unauthenticated\n")) << r.err;
  EXPECT_EQ(kaggle.count("GetKernelSessionStatus"), 2u);
}

TEST_F(ExecutePipeline, DriftIsReportedOnlyForTheActiveRuntime) {
  make_project("analysis.ipynb", NOTEBOOK, "notebook", {{"enable_gpu", true}, {"machine_shape", "NvidiaTeslaT4"}});
  dir.write("proj/runtime.json", base::file::read(fs::path(TOVRIN_SOURCE_DIR) / "tests/project/fixtures/seeded_runtime.json"));
  kaggle.add_kernel({.ref = REF, .states = {"COMPLETE"}});
  auto s = settings();
  s.no_pull = true;
  Result active = run(s);
  ASSERT_EQ(active.status, 0) << active.err;
  EXPECT_TRUE(in_order(active.out, {"⚠  kernel-metadata.json disagreed with the active runtime 'default' — the runtime above wins:\n",
                                    "    enable_gpu:  metadata True  →  runtime False\n",
                                    "    machine_shape:  metadata 'NvidiaTeslaT4'  →  runtime None\n",
                                    "    Change it with:  tovrin runtime use <name>\n"}))
      << active.out;
  Json meta = Json::parse(dir.read("proj/kernel-metadata.json"));
  EXPECT_EQ(meta["enable_gpu"], false);
  EXPECT_FALSE(meta.contains("machine_shape"));

  s.gpu = true;  // an explicit choice: no drift, the active runtime unchanged
  Result chosen = run(s);
  EXPECT_TRUE(has(chosen.out, "ℹ  Runtime:   gpu  (GPU (NvidiaTeslaT4))\n")) << chosen.out;
  EXPECT_FALSE(has(chosen.out, "disagreed"));
  EXPECT_EQ(Json::parse(dir.read("proj/runtime.json"))["active"], "default");
}

}  // namespace
}  // namespace pipeline_test
