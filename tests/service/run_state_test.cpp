#include "service/run_state.h"

#include <stdexcept>
#include <utility>

#include "kaggle/errors.h"
#include "service_fixture.h"

namespace service_test {
namespace {

using base::Json;
using Kind = service::RunState::Kind;

bool terminal(std::string_view state) { return service::is_terminal(service::detail::normalise_state(state)); }

TEST(RunState, EveryFormKaggleWritesLandsOnTheVocabulary) {
  struct Row {
    const char* in;
    const char* want;
    Kind kind;
  } rows[] = {
      {"", "unknown", Kind::Unknown},
      {"   ", "unknown", Kind::Unknown},
      {".", "unknown", Kind::Unknown},
      {"KernelWorkerStatus.", "unknown", Kind::Unknown},
      {"CANCEL_REQUESTED", "cancelling", Kind::Cancelling},
      {"KernelWorkerStatus.COMPLETE", "complete", Kind::Complete},
      {"canceled", "cancelled", Kind::Cancelled},
      {"cancelAcknowledged", "cancelled", Kind::Cancelled},
      {"cancel requested", "cancelling", Kind::Cancelling},
      {"Cancel-Requested", "cancelling", Kind::Cancelling},
      {"cancel_pending", "cancelled", Kind::Cancelled},
      {"New Script", "new_script", Kind::Other},
      {"new-script", "new_script", Kind::Other},
      {" Running ", "running", Kind::Running},
      {"Some Odd-State", "some_odd_state", Kind::Other},
      {"KernelWorkerStatus. running", "_running", Kind::Other},
      // A word never seen is Kaggle's text: kept to one row, its controls and reordering marks
      // gone, never read as a word it does not say.
      {"queued\n✓  All done", "queued↵✓__all_done", Kind::Other},
      {"comp\u202Elete", "complete", Kind::Other},
      {"done KGAT_0a1b2c3d4e5f6a7b8c9d0e1f2a3b4c5d", "done_***", Kind::Other},
  };
  for (const auto& r : rows) {
    auto state = service::detail::normalise_state(r.in);
    EXPECT_EQ(state.word(), r.want) << r.in;
    EXPECT_EQ(state.kind(), r.kind) << r.in;
  }
}

TEST(RunState, EachKindHasItsWordAndAnOtherWordKeepsItsText) {
  const std::pair<Kind, const char*> named[] = {
      {Kind::Queued, "queued"},         {Kind::Running, "running"},      {Kind::Complete, "complete"},
      {Kind::Error, "error"},           {Kind::Cancelling, "cancelling"}, {Kind::Cancelled, "cancelled"},
      {Kind::Unknown, "unknown"},       {Kind::Timeout, "timeout"},
  };
  for (const auto& [kind, word] : named) {
    EXPECT_EQ(service::RunState(kind).word(), word);
    EXPECT_EQ(service::RunState::from_word(word), service::RunState(kind)) << word;
  }
  EXPECT_EQ(service::RunState(), service::RunState(Kind::Unknown));
  auto other = service::RunState::from_word("new_script");
  EXPECT_EQ(other.kind(), Kind::Other);
  EXPECT_EQ(other.word(), "new_script");
  EXPECT_NE(other, service::RunState::from_word("paused"));
  EXPECT_THROW(service::RunState{Kind::Other}, std::invalid_argument);
}

TEST(RunState, TerminalStates) {
  for (const char* s : {"COMPLETE", "canceled", "error", "CANCEL_ACKNOWLEDGED"}) EXPECT_TRUE(terminal(s)) << s;
  for (const char* s : {"cancelling", "timeout", "unknown", "queued", "running", "new_script"}) {
    EXPECT_FALSE(terminal(s)) << s;
  }
  EXPECT_FALSE(terminal(""));
}

TEST(RunState, StatusRecordFromAnAnswer) {
  auto empty = service::detail::parse_status(kaggle::KernelStatus{});
  EXPECT_EQ(empty.to_json(), (Json{{"status", "unknown"}, {"failure", ""}, {"run_time", nullptr}}));
  auto failed = service::detail::parse_status({.status = "ERROR", .failure_message = ""});
  EXPECT_EQ(failed.status.kind(), Kind::Error);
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
  EXPECT_EQ(running.status.kind(), Kind::Running);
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
