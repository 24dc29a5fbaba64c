// What the questions about a run's version cost it, and how a run whose version Kaggle does not
// tell ends: a question refused, failing or never answered calls the run nobody's and holds it
// no longer than its small budget; odd and lagging numbers are no version of the run; a run is
// never called done over files no answer tied to it.
#include "commands/run/watching/pipeline_fixture.h"

#include "base/file.h"
#include "base/text.h"
#include "commands/run/watching/stream_event.h"
#include "commands/run/watching/streamers.h"

namespace pipeline_test {
namespace {

using commands::watching::Event;
using service_test::event;
using service_test::numbered_events;
using testing_support::FakeKernel;
using testing_support::FakeOutputFile;
using testing_support::Reply;
using watching_test::streamers_end;

const std::vector<FakeOutputFile> OURS = {{.name = "results.csv", .bytes = "ours"}};
const FakeKernel OTHER = {.states = {"COMPLETE"},
                          .log_events = {event("other 1\n")},
                          .outputs = {{.name = "results.csv", .bytes = "theirs"}}};
const char* const AGAIN = "run again elsewhere";

class VersionChecks : public PipelineTest {
 protected:
  std::string out_dir() const { return (home / "data" / "outputs" / "tester_my-notebook").string(); }
  static std::string unconfirmed() {
    return "⚠  Kaggle did not say which run of the kernel this was: the outcome and files above could not be "
           "confirmed as this run's.\n";
  }
  // Without the cell report, so that Kaggle is asked for no source: only the checks ask GetKernel.
  commands::watching::PipelineSettings short_run(commands::watching::CheckBudget checks = {.seconds = 60,
                                                                                         .line_grace = 30,
                                                                                         .before_push = 30}) {
    auto s = settings();
    s.cell_report = false;
    s.checks = checks;
    return s;
  }
  // The push is answered as `answer` (ref and url added), the push itself made.
  void push_answered(Json answer) {
    answer["ref"] = REF;
    answer["url"] = "https://www.kaggle.com/code/" + std::string(REF);
    answer["error"] = "";
    kaggle.script("SaveKernel", Reply::json(answer).after_acting());
  }
  // The human lines of `r`, and its one document when in JSON mode.
  static std::string human(const Result& r, bool json) { return json ? r.err : r.out; }
  static Json document(const Result& r) {
    const std::vector<std::string> lines = base::text::splitlines(r.out);
    return lines.empty() ? Json() : Json::parse(lines.back());
  }
  std::string files() const {
    return base::file::read_small_if_exists(fs::path(out_dir()) / "results.csv", {}).value_or("(none)");
  }

  // How Kaggle answers every GetKernel of a scene.
  struct Answering {
    const char* name;
    std::optional<Reply> reply;  // none: held until `released` rises
  };
  void answer_get_kernel(const Answering& a, const std::shared_ptr<Event>& released) {
    if (a.reply) {
      kaggle.script("GetKernel", *a.reply, 50);
    } else {
      hold("GetKernel", released, [] { return true; });
    }
  }
  // Holds the requests to `target` while `holding` says so, until `released` rises (or a minute
  // has passed), counting in `let_go` those answered since.
  void hold(const std::string& target, const std::shared_ptr<Event>& released, std::function<bool()> holding) {
    kaggle.during(
        target,
        [released, holding, let_go = let_go](const auto&) {
          if (!holding()) return;
          released->wait_real(base::seconds(60));
          ++*let_go;
        },
        50);
  }
  std::shared_ptr<std::atomic<int>> let_go = std::make_shared<std::atomic<int>>(0);
};

// Kaggle refuses the version questions (429 with Retry-After: 20, 403), fails them, or holds them
// unanswered, for the whole run; nobody pushes again. The run shows its log, completes, pulls its
// own files, and ends without calling them another run's, or this run's: once the small budget
// is spent nothing more is asked, and the held question is still held when the run has ended.
TEST_F(VersionChecks, AQuestionThatFailsOrIsNeverAnsweredCallsTheRunNobodys) {
  // Held questions are answered only once the test is over; the hooks keep it alive as they wait.
  auto released = std::make_shared<Event>();
  commands::watching::RaiseOnExit release(*released);
  const Answering rows[] = {
      {"refused with 429 and Retry-After: 20", Reply::too_many_requests(20)},
      {"refused with 403", Reply::error(403, "Permission 'kernels.get' was denied")},
      {"failing with 500", Reply::error(500, "Internal error")},
      {"never answered", std::nullopt},
  };
  for (const Answering& row : rows) {
    for (bool json : {false, true}) {
      SCOPED_TRACE(std::string(row.name) + (json ? " --json" : ""));
      make_project();
      kaggle.add_kernel({.ref = REF, .states = {"RUNNING", "COMPLETE"}, .log_events = numbered_events(2), .outputs = OURS});
      answer_get_kernel(row, released);
      ASSERT_TRUE(streamers_end());  // an earlier run's may still ask
      const std::size_t asked = kaggle.count("GetKernel");
      const std::size_t opened = kaggle.count("/v1/kernels/logs/stream/");
      Result r = run(short_run({.seconds = 1, .line_grace = 0.2, .before_push = 0.2}), json);
      const std::size_t questions = kaggle.count("GetKernel") - asked;
      const std::size_t streams = kaggle.count("/v1/kernels/logs/stream/") - opened;
      kaggle.forget_scripts();
      EXPECT_EQ(r.status, 0) << r.out << r.err;
      EXPECT_TRUE(json ? in_order(r.out, {"{\"line\": \"line 1\"}\n", "{\"line\": \"line 2\"}\n"})
                       : in_order(r.out, {"line 1\n", "line 2\n"}));
      EXPECT_TRUE(in_order(human(r, json), {"✓  Execution complete!\n", "✓  1 file(s) →  " + out_dir() + "\n"}));
      EXPECT_TRUE(human(r, json).ends_with(unconfirmed())) << human(r, json);
      for (const char* claim : {AGAIN, "All done."}) EXPECT_FALSE(has(r.out + r.err, claim)) << claim;
      EXPECT_EQ(files(), "ours");
      if (json) {
        Json doc = document(r);
        EXPECT_EQ(doc["ok"], true);
        EXPECT_EQ(doc["data"]["run_confirmed"], false);
      }
      // Before the push, as each stream opens, at the run's end and after the pull, at most; none
      // for as long as a refusal asked.
      EXPECT_GE(questions, 1u);
      EXPECT_LE(questions, streams + 3);
      if (row.reply && row.reply->status == 429) {
        EXPECT_EQ(questions, 1u);
      }
      if (!row.reply) {
        EXPECT_EQ(let_go->load(), 0) << "the ending came while every question was held";
      }
      fs::remove_all(out_dir());
    }
  }
}

// A run that could not be tied to its push, or whose questions failed while the kernel was pushed
// again: neither the other run's outcome nor its files pass as this run's, and a good run is not
// called another's. Without a number of the push's own, the run's version is the first answered
// above the version before the push; one further on than the next may be a push made after this
// one, or this push after another's, so it confirms nothing. Nor does the push's own number
// further on than the next: a read that lags names it while a later push runs.
TEST_F(VersionChecks, ARunNotTiedToItsPushIsNeverCalledDone) {
  enum class Scene {
    FailingThenPushed,
    PushedBeforeTheFirstQuestion,
    RefusedThroughout,
    PushedFirstElsewhere,
    PushedFirstThenLagging,
  };
  struct Row {
    const char* name;
    Scene scene;
    Json answer;        // the push's, when it is scripted
    const char* files;  // what comes down: the other run's, or this run's own
  } rows[] = {
      {"answered without its version, the first questions failing, pushed again mid-run", Scene::FailingThenPushed,
       Json::object(), "theirs"},
      {"answered without its version, pushed again before the first question", Scene::PushedBeforeTheFirstQuestion,
       Json::object(), "theirs"},
      {"every question refused (403), pushed again mid-run", Scene::RefusedThroughout, nullptr, "theirs"},
      {"answered without its version, another push made first", Scene::PushedFirstElsewhere, Json::object(), "ours"},
      {"answered versionNumber 0, another push made first", Scene::PushedFirstElsewhere, {{"versionNumber", 0}}, "ours"},
      {"answered versionNumber -1, another push made first", Scene::PushedFirstElsewhere, {{"versionNumber", -1}},
       "ours"},
      {"answered with its version after another push made first, pushed again mid-run, every answer after one behind",
       Scene::PushedFirstThenLagging, nullptr, "theirs"},
  };
  for (const Row& row : rows) {
    for (bool json : {false, true}) {
      SCOPED_TRACE(std::string(row.name) + (json ? " --json" : ""));
      make_project();
      FakeKernel mine = {.ref = REF, .states = {"RUNNING", "COMPLETE"}, .log_events = numbered_events(3), .outputs = OURS};
      // The same notebook run again: only its version tells it.
      FakeKernel same = OTHER;
      same.log_events = numbered_events(3);
      if (row.scene == Scene::FailingThenPushed || row.scene == Scene::RefusedThroughout) {
        mine.states = {"RUNNING"};
        mine.midway_after = 1;
        mine.midway = [this, same] { kaggle.run_again(REF, same); };
      }
      if (row.scene == Scene::PushedFirstThenLagging) {
        // Before 1, the other push 2, this one 3; the one mid-run 4, read as 3 ever after.
        mine.states = {"RUNNING"};
        mine.midway_after = 1;
        mine.midway = [this, same] {
          kaggle.run_again(REF, same);
          kaggle.script("GetKernel", Reply::json({{"metadata", {{"currentVersionNumber", 3}}}}), 50);
        };
      }
      kaggle.add_kernel(mine);
      if (!row.answer.is_null()) push_answered(row.answer);
      switch (row.scene) {
        case Scene::FailingThenPushed:
          kaggle.during("SaveKernel", [this](const auto&) {
            kaggle.script("GetKernel", Reply::error(500, "Internal error"), 3);
          });
          break;
        case Scene::PushedBeforeTheFirstQuestion:
          kaggle.during("SaveKernel", [this, same](const auto&) {
            kaggle.during("GetKernel", [this, same](const auto&) { kaggle.run_again(REF, same); });
          });
          break;
        case Scene::RefusedThroughout:
          kaggle.script("GetKernel", Reply::error(403, "Permission 'kernels.get' was denied"), 50);
          break;
        case Scene::PushedFirstElsewhere:
        case Scene::PushedFirstThenLagging:
          // Another terminal's push lands while this one is on its way: this run is the next after it.
          kaggle.during("SaveKernel", [this, mine](const auto&) { kaggle.run_again(REF, mine); });
          break;
      }
      Result r = run(short_run(), json);
      kaggle.forget_scripts();
      for (const char* claim : {AGAIN, "All done."}) EXPECT_FALSE(has(r.out + r.err, claim)) << claim << r.out << r.err;
      EXPECT_EQ(r.status, 0) << r.out << r.err;
      EXPECT_TRUE(human(r, json).ends_with(unconfirmed())) << human(r, json);
      EXPECT_EQ(files(), row.files);
      if (json) {
        EXPECT_EQ(document(r)["data"]["run_confirmed"], false);
      }
      fs::remove_all(out_dir());
    }
  }
}

// The push answered with a number that is none (0, -1), or without one while Kaggle's first
// answer after it still names the version before: the run is neither ended as run again nor
// denied its own files. It is the one after the version before the push.
TEST_F(VersionChecks, OddOrLaggingNumbersAreNoVersionOfTheRun) {
  struct Row {
    const char* name;
    Json answer;
    bool lagging;  // the first question after the push answers the version before it
  } rows[] = {
      {"versionNumber 0", {{"versionNumber", 0}}, false},
      {"versionNumber -1", {{"versionNumber", -1}}, false},
      {"no versionNumber, the first answer after lagging", Json::object(), true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    make_project();
    kaggle.add_kernel({.ref = REF, .states = {"RUNNING", "COMPLETE"}, .log_events = numbered_events(2), .outputs = OURS});
    push_answered(row.answer);
    if (row.lagging) {
      kaggle.during("SaveKernel", [this](const auto&) {
        kaggle.script("GetKernel", Reply::json({{"metadata", {{"currentVersionNumber", 1}}}}));
      });
    }
    Result r = run(short_run());
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(r.out.ends_with("\n✓  All done.\n")) << r.out << r.err;
    EXPECT_FALSE(has(r.out + r.err, AGAIN)) << r.out << r.err;
    EXPECT_EQ(files(), "ours");
    fs::remove_all(out_dir());
  }
}

// The run's end read while Kaggle does not say which run of the kernel it is, with no download
// after it to confirm the run either: a failed run streamed or polled (`run`), a completed one
// with --no-pull. The outcome is reported, and not called this run's. Answered at once, the
// question at the run's end ties it and the ending is as it always was.
TEST_F(VersionChecks, AnOutcomeNoAnswerTiedSaysSo) {
  const std::string left = "Bring them down with:  tovrin pull tester/my-notebook\n";
  struct Row {
    const char* name;
    bool streamed;
    bool no_pull;
    std::vector<std::string> states;
    int status;
    std::string ending;  // of a run the answers tie
  } rows[] = {
      {"failed, its log streamed", true, false, {"RUNNING", "ERROR"}, 1, left},
      {"failed, polled as `run` does", false, false, {"RUNNING", "ERROR"}, 1, left},
      {"complete, --no-pull", true, true, {"RUNNING", "COMPLETE"}, 0, "ℹ  Skipping pull (--no-pull).\n"},
  };
  for (const Row& row : rows) {
    for (bool refused : {false, true}) {
      SCOPED_TRACE(std::string(row.name) + (refused ? ", every question failing" : ""));
      make_project();
      kaggle.add_kernel({.ref = REF,
                         .states = row.states,
                         .failure_message = "their notebook raised",
                         .log_events = numbered_events(2),
                         .outputs = OURS});
      if (refused) kaggle.script("GetKernel", Reply::error(500, "Internal error"), 50);
      auto s = short_run();
      s.stream_logs = row.streamed;
      s.no_pull = row.no_pull;
      Result r = run(s);
      kaggle.forget_scripts();
      EXPECT_EQ(r.status, row.status) << r.out << r.err;
      EXPECT_TRUE(r.out.ends_with(refused ? row.ending + unconfirmed() : row.ending)) << r.out;
      if (row.status != 0) {
        EXPECT_TRUE(has(r.err, "✗  Run failed: their notebook raised\n")) << r.err;
      }
      EXPECT_FALSE(fs::exists(out_dir()));
    }
  }
}

// Kaggle refuses, fails or holds the download of the kernel source the cell report asks for after
// a run whose outputs all came down: the run ends as its own files say (0, its document "ok"),
// the source said in one line not to have come down and the report read from the tracker's
// record alone. The download is bounded as the questions are, and spends from their budget: the
// ending comes while it is held.
TEST_F(VersionChecks, AKernelSourceThatDoesNotComeDownLeavesTheRunItsEnding) {
  auto released = std::make_shared<Event>();
  commands::watching::RaiseOnExit release(*released);
  const std::string record = R"({"cells": [{"cell": 1, "elapsed": 1.25, "ts": 1, "status": "done"}]})";
  const Answering rows[] = {
      {"refused with 429 and Retry-After: 20", Reply::too_many_requests(20)},
      {"failing with 500", Reply::error(500, "Internal error")},
      {"never answered", std::nullopt},
  };
  // A download bounded longer than the budget (`source`) spends no more than the budget left.
  struct Scene {
    bool json;
    double source;
  };
  for (const Answering& row : rows) {
    for (Scene scene : {Scene{false, 0.5}, Scene{true, 0.5}, Scene{false, 120}}) {
      const bool json = scene.json;
      if (scene.source > 1 && row.reply) continue;
      SCOPED_TRACE(std::string(row.name) + (json ? " --json" : "") + " within " + std::to_string(scene.source));
      make_project();
      kaggle.add_kernel({.ref = REF,
                         .states = {"RUNNING", "COMPLETE"},
                         .log_events = numbered_events(2),
                         .outputs = {OURS[0], {.name = "_tovrin_progress.json", .bytes = record}}});
      answer_get_kernel(row, released);
      ASSERT_TRUE(streamers_end());
      auto s = settings();
      s.checks = {.seconds = 1, .line_grace = 0.2, .before_push = 0.2, .source = scene.source};
      const std::size_t asked = kaggle.count("GetKernel");
      Result r = run(s, json);
      const std::size_t questions = kaggle.count("GetKernel") - asked;
      kaggle.forget_scripts();
      EXPECT_EQ(r.status, 0) << r.out << r.err;
      if (row.reply && row.reply->status == 429) {
        EXPECT_EQ(questions, 2u) << "the version before the push, then the source, each once";
      }
      EXPECT_TRUE(in_order(human(r, json), {"✓  2 file(s) →  ", "⚠  Kernel source not downloaded — ",
                                            "Cell Execution Report", "1.2s"}));
      EXPECT_TRUE(human(r, json).ends_with(unconfirmed())) << human(r, json);
      EXPECT_FALSE(has(r.out + r.err, "✗")) << r.out << r.err;
      if (json) {
        Json doc = document(r);
        EXPECT_EQ(doc["ok"], true);
        EXPECT_EQ(doc["data"]["run_confirmed"], false);
      }
      if (!row.reply) {
        EXPECT_EQ(let_go->load(), 0) << "the ending came while the download was held";
      }
      fs::remove_all(out_dir());
    }
  }
}

// Kaggle holds every question beside the watch unanswered until the run's outputs are listed:
// they spend no more than their part of the budget, and the question after the download,
// answered at once, still has its share to tie the run.
TEST_F(VersionChecks, SlowQuestionsBesideTheWatchLeaveTheConfirmingOneItsShare) {
  auto released = std::make_shared<Event>();
  commands::watching::RaiseOnExit release(*released);
  auto listed = std::make_shared<Event>();
  make_project();
  kaggle.add_kernel({.ref = REF, .states = {"RUNNING", "COMPLETE"}, .log_events = numbered_events(2), .outputs = OURS});
  kaggle.during("ListKernelSessionOutput", [listed](const auto&) { listed->set(); });
  hold("GetKernel", released, [listed] { return !listed->is_set(); });
  ASSERT_TRUE(streamers_end());
  Result r = run(short_run({.seconds = 1, .line_grace = 0.2, .before_push = 0.2}));
  kaggle.forget_scripts();
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(r.out.ends_with("\n✓  All done.\n")) << r.out << r.err;
  EXPECT_EQ(files(), "ours");
  EXPECT_EQ(let_go->load(), 0) << "the ending came while the questions beside the watch were held";
}

}  // namespace
}  // namespace pipeline_test
