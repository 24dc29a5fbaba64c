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

TEST_F(WatchCommand, AsksNothingForAKernelThatIsNoReference) {
  ui::Capture cap;
  EXPECT_EQ(watch(3600, "../up"), 1);
  EXPECT_EQ(cap.err(), "✗  '../up' is not a valid kernel reference.\n");
  EXPECT_TRUE(kaggle.requests().empty());
}

}  // namespace
