// watch: a tick line per state, then the shared run outcome and, after a completed run, where
// pull puts the outputs.
#include <gtest/gtest.h>

#include <regex>

#include "commands/run/run_fixture.h"
#include "commands/run/watch.h"
#include "ui/capture.h"
#include "ui/json.h"

namespace {

using namespace run_test;

class WatchCommand : public RunCommandTest {
 protected:
  int watch(long long timeout = 3600, std::optional<std::string> ref = REF) {
    return status_of([&] {
      return commands::watch::run({.kernel_ref = ref, .folder = dir.path().string(), .interval = 1, .timeout = timeout});
    });
  }
};

TEST_F(WatchCommand, ARunThatHasEndedIsReportedAtOnce) {
  kaggle.add_kernel({.ref = REF, .states = {"COMPLETE"}});
  ui::Capture cap;
  ASSERT_EQ(watch(), 0) << cap.err();
  // One status call on a loaded machine can take a second; the count of calls shows "at once".
  std::string out = std::regex_replace(cap.out(), std::regex("waited [0-9]+s"), "waited Ns");
  EXPECT_NE(out.find("Watching  tester/my-notebook"), std::string::npos);
  EXPECT_NE(out.find("]  ✓ complete  (waited Ns)\n\n✓  Run complete!\nℹ  Pull:  tovrin pull  (→ " +
                     (fs::canonical(home.path()) / "data" / "outputs" / "tester_my-notebook").string() + ")\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(kaggle.count("GetKernelSessionStatus"), 1u);
}

TEST_F(WatchCommand, EndsWithTheOutcomesStatus) {
  struct Row {
    std::vector<std::string> states;
    long long timeout;
    int status;
    const char* says;
  } rows[] = {
      {{"ERROR"}, 3600, 1, "✗  Run failed: boom\n"},
      {{"CANCEL_ACKNOWLEDGED"}, 3600, 1, "✗  Run did not complete — last status: cancelled\n"},
      {{"RUNNING"}, 0, 124, "Timed out after 0s"},
  };
  for (const auto& r : rows) {
    FakeKaggle fresh;
    fresh.use(env);
    service::reset_api_cache();
    fresh.add_kernel({.ref = REF, .states = r.states, .failure_message = "boom"});
    ui::Capture cap;
    ui::set_json(true);  // no document: every line goes to standard error
    EXPECT_EQ(watch(r.timeout), r.status) << r.says;
    EXPECT_NE(cap.err().find(r.says), std::string::npos) << cap.err();
    EXPECT_EQ(cap.err().find("Pull:"), std::string::npos);
    EXPECT_EQ(cap.out(), "");
  }
}

// The kernel is run again elsewhere while `watch` waits for the run it attached to. Where Kaggle's
// answers prove another run (a poll finds the kernel back in the queue after it ran), the other
// run's outcome is never reported as this one's, whichever way each run ends: the watch ends as
// `execute` ends then. A later version alone proves nothing (the number the watch learned first
// may lag, as right after the push it watches): the outcome is reported with its own status and
// the warning that it could not be confirmed as the run attached to, as it is for a run whose
// version Kaggle never tells.
TEST_F(WatchCommand, AnotherRunsOutcomeIsReportedOnlyWithWhatTiesIt) {
  const std::string again =
      "✗  The kernel was run again elsewhere before this run was seen to end: its outcome is unknown.\n"
      "ℹ  Kaggle's state, log and outputs are now the other run's:  tovrin status tester/my-notebook\n";
  const std::string unconfirmed =
      "⚠  Kaggle did not say which run of the kernel this was: the outcome and files above could not be confirmed "
      "as this run's.\n";
  enum class Versions { Told, Refused, Lagging };
  struct Row {
    const char* name;
    std::vector<std::string> other;  // the other run's states, when there is one
    std::string ours = "ERROR";      // how the run attached to would end
    Versions versions = Versions::Told;
    int status;
    std::vector<std::string> said;  // in order, on standard error
    std::vector<std::string> unsaid;
  } rows[] = {
      {"back in the queue, ours failing, the other completing", {"QUEUED", "COMPLETE"}, "ERROR", Versions::Told, 1,
       {again}, {"Run complete", "Pull:", "Run failed"}},
      {"back in the queue, ours completing, the other failing", {"QUEUED", "ERROR"}, "COMPLETE", Versions::Told, 1,
       {again}, {"Run complete", "Pull:", "Run failed"}},
      {"a later number, the other completing", {"COMPLETE"}, "ERROR", Versions::Told, 0,
       {"✓  Run complete!\n", "Pull:", unconfirmed}, {again}},
      {"a later number, the other failing", {"ERROR"}, "COMPLETE", Versions::Told, 1,
       {"✗  Run failed: theirs\n", unconfirmed}, {again}},
      {"ours completing, its first number lagging the push", {}, "COMPLETE", Versions::Lagging, 0,
       {"✓  Run complete!\n", "Pull:", unconfirmed}, {again}},
      {"ours completing, no version told", {}, "COMPLETE", Versions::Refused, 0,
       {"✓  Run complete!\n", "Pull:", unconfirmed}, {again}},
      {"ours failing, no version told", {}, "ERROR", Versions::Refused, 1, {"✗  Run failed: boom\n", unconfirmed},
       {again}},
      {"ours completing, its version told", {}, "COMPLETE", Versions::Told, 0, {"✓  Run complete!\n", "Pull:"},
       {again, unconfirmed}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FakeKaggle fresh;
    fresh.use(env);
    service::reset_api_cache();
    fresh.add_kernel({.ref = REF, .states = {"RUNNING", "RUNNING", row.ours}, .failure_message = "boom", .version = 5});
    if (row.versions == Versions::Refused) {
      fresh.script("GetKernel", Reply::error(403, "Permission 'kernels.get' was denied"), 50);
    } else if (row.versions == Versions::Lagging) {
      // Nobody else pushed: the first answer still names the version before the push watched.
      fresh.script("GetKernel", Reply::json({{"metadata", {{"currentVersionNumber", 4}}}}));
    } else if (!row.other.empty()) {
      // The watch learned the run's version as it attached; the other push lands at its second poll.
      fresh.script("GetKernel", Reply::json({{"metadata", {{"currentVersionNumber", 5}}}}));
      fresh.during(
          "GetKernelSessionStatus",
          [&fresh, other = row.other, n = std::make_shared<int>(0)](const auto&) {
            if (++*n == 2) fresh.run_again(REF, {.states = other, .failure_message = "theirs"});
          },
          2);
    }
    ui::Capture cap;
    ui::set_json(true);  // every line on standard error
    EXPECT_EQ(watch(), row.status) << cap.err();
    fresh.forget_scripts();
    std::string err = cap.err();
    std::size_t at = 0;
    for (const std::string& line : row.said) {
      at = err.find(line, at);
      EXPECT_NE(at, std::string::npos) << line << "\n" << err;
    }
    for (const std::string& line : row.unsaid) EXPECT_EQ(err.find(line), std::string::npos) << line << "\n" << err;
    EXPECT_EQ(cap.out(), "");
  }
}

// Kaggle refuses the watch's status requests with 429: each poll is one request, a failed poll
// said as any other, and the next waits no less than the poll interval.
TEST_F(WatchCommand, ARefusedStatusRequestIsOneFailedPoll) {
  kaggle.add_kernel({.ref = REF, .states = {"COMPLETE"}});
  kaggle.script("GetKernelSessionStatus", Reply::too_many_requests(0), 2);
  ui::Capture cap;
  ui::set_json(true);  // every line on standard error
  EXPECT_EQ(watch(), 0) << cap.err();
  EXPECT_EQ(kaggle.count("GetKernelSessionStatus"), 3u);
  EXPECT_NE(cap.err().find("Status request failed (1 in a row): 429 Too Many Requests — still waiting.\n"),
            std::string::npos)
      << cap.err();
}

TEST_F(WatchCommand, AsksNothingForAKernelThatIsNoReference) {
  ui::Capture cap;
  EXPECT_EQ(watch(3600, "../up"), 1);
  EXPECT_EQ(cap.err(), "✗  '../up' is not a valid kernel reference.\n");
  EXPECT_TRUE(kaggle.requests().empty());
}

}  // namespace
