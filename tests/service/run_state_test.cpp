#include "service/run_state.h"

#include "kaggle/errors.h"
#include "service/fields.h"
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
  auto failed = service::detail::parse_status({.status = "ERROR", .failure_message = "", .raw = Json::object()});
  EXPECT_EQ(failed.status, "error");
  EXPECT_EQ(failed.failure, "");
  auto older = service::detail::parse_status({.status = "CANCEL_ACKNOWLEDGED", .failure_message = "stopped",
                                   .raw = {{"runningDuration", 12.5}}});
  EXPECT_EQ(older.to_json(), (Json{{"status", "cancelled"}, {"failure", "stopped"}, {"run_time", 12.5}}));
  older.elapsed = 3;
  EXPECT_EQ(older.to_json().back(), 3);
}

TEST(Fields, FirstNamePresentWithAValue) {
  Json answer = {{"next_page_token", nullptr}, {"nextPageToken", "p2"}, {"count", 0}, {"title", ""}};
  EXPECT_EQ(service::sdk(answer, {"next_page_token", "nextPageToken"}), "p2");
  EXPECT_EQ(service::sdk(answer, {"count", "total"}), 0);
  EXPECT_EQ(service::sdk(answer, {"title"}, "x"), "");
  EXPECT_EQ(service::sdk(answer, {"missing"}, "default"), "default");
  EXPECT_EQ(service::sdk(answer, {}, 7), 7);
  EXPECT_EQ(service::sdk(nullptr, {"a"}), nullptr);
}

TEST(Fields, TimestampText) {
  EXPECT_EQ(service::detail::iso_or_none(nullptr), std::nullopt);
  EXPECT_EQ(service::detail::iso_or_none(""), std::nullopt);
  EXPECT_EQ(service::detail::iso_or_none("2024-05-01T10:00:00Z"), "2024-05-01T10:00:00Z");
  EXPECT_EQ(service::detail::iso_or_none(1714557600), "1714557600");
  EXPECT_EQ(service::detail::iso_or_none(1.5), "1.5");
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
