#include "service/run_state.h"

#include "kaggle/errors.h"
#include "service_fixture.h"

namespace service_test {
namespace {

using base::Json;

TEST(RunState, EveryFormKaggleWritesLandsOnTheVocabulary) {
  struct Row {
    Json in;
    const char* want;
  } rows[] = {
      {nullptr, "unknown"},
      {"", "unknown"},
      {"   ", "unknown"},
      {".", "unknown"},
      {"KernelWorkerStatus.", "unknown"},
      {"CANCEL_REQUESTED", "cancelling"},
      {"KernelWorkerStatus.COMPLETE", "complete"},
      {"canceled", "cancelled"},
      {"cancelAcknowledged", "cancelled"},
      {"cancel requested", "cancelling"},
      {"Cancel-Requested", "cancelling"},
      {"cancel_pending", "cancelled"},
      {"New Script", "new_script"},
      {"new-script", "new_script"},
      {" Running ", "running"},
      {"Some Odd-State", "some_odd_state"},
      {"KernelWorkerStatus. running", "_running"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(service::detail::normalise_state(r.in), r.want) << r.in.dump();
  }
}

TEST(RunState, TerminalStates) {
  for (const char* s : {"COMPLETE", "canceled", "error", "CANCEL_ACKNOWLEDGED"}) EXPECT_TRUE(service::is_terminal(s)) << s;
  for (const char* s : {"cancelling", "timeout", "unknown", "queued", "running", "new_script"}) {
    EXPECT_FALSE(service::is_terminal(s)) << s;
  }
  EXPECT_FALSE(service::is_terminal(nullptr));
}

TEST(RunState, StatusRecordFromAnAnswer) {
  auto empty = service::detail::parse_status(kaggle::KernelStatus{});
  EXPECT_EQ(empty.to_json(), (Json{{"status", "unknown"}, {"failure", ""}, {"run_time", nullptr}}));
  auto failed = service::detail::parse_status({.status = "ERROR", .failure_message = ""});
  EXPECT_EQ(failed.status, "error");
  EXPECT_EQ(failed.failure, "");
  auto older = service::detail::parse_status({.status = "CANCEL_ACKNOWLEDGED", .failure_message = "stopped",
                                              .running_duration = 12.5});
  EXPECT_EQ(older.to_json(), (Json{{"status", "cancelled"}, {"failure", "stopped"}, {"run_time", 12.5}}));
  older.elapsed = 3;
  EXPECT_EQ(older.to_json().back(), 3);
}

TEST_F(ServiceTest, KernelStatusThroughTheSignedInClient) {
  kaggle.add_kernel({.ref = "tester/my-notebook", .states = {"KERNEL_WORKER_STATUS_RUNNING", "cancelAcknowledged"},
                     .failure_message = "Stopped by the owner"});
  auto running = service::kernel_status("tester/my-notebook");
  EXPECT_EQ(running.status, "running");
  auto cancelled = service::kernel_status("tester/my-notebook");
  EXPECT_EQ(cancelled.to_json(),
            (Json{{"status", "cancelled"}, {"failure", "Stopped by the owner"}, {"run_time", nullptr}}));
  EXPECT_TRUE(service::is_terminal(cancelled.status));
  try {
    service::kernel_status("tester/no-such-kernel");
    FAIL();
  } catch (const kaggle::HttpError& e) {
    EXPECT_STREQ(e.what(), "404 Not Found: Kernel not found");
  }
}

}  // namespace
}  // namespace service_test
