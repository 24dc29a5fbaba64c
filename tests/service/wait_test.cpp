#include "service/wait.h"

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "base/error.h"
#include "kaggle/errors.h"
#include "service_fixture.h"

namespace service_test {
namespace {

using base::Json;

struct Seen {
  std::vector<std::string> states;
  std::vector<double> elapsed;
  std::function<void(const service::StatusRecord&)> callback() {
    return [this](const service::StatusRecord& r) {
      states.push_back(r.status.word());
      elapsed.push_back(r.elapsed.value_or(-1));
    };
  }
};

TEST_F(ServiceTest, WaitFollowsARunToItsEnd) {
  struct Row {
    const char* name;
    std::vector<std::string> states;
    std::string failure;
    std::vector<std::string> seen;
    std::string final_failure;
  } rows[] = {
      {"complete", {"QUEUED", "RUNNING", "RUNNING", "COMPLETE"}, "", {"queued", "running", "running", "complete"}, ""},
      {"error", {"QUEUED", "RUNNING", "ERROR"}, "NameError: x", {"queued", "running", "error"}, "NameError: x"},
      {"cancelled", {"RUNNING", "CANCEL_REQUESTED", "CANCEL_ACKNOWLEDGED"}, "", {"running", "cancelling", "cancelled"}, ""},
  };
  for (const auto& r : rows) {
    FakeKaggle fake;
    testing_support::EnvGuard e;
    fake.use(e);
    service::reset_api_cache();  // the cached client knows the previous server
    fake.add_kernel({.ref = REF, .states = r.states, .failure_message = r.failure});
    testing_support::FakeClock c;
    Seen seen;
    auto record = service::poll_until_done(REF, {.poll_interval = 10, .callback = seen.callback(), .clock = &c});
    EXPECT_EQ(seen.states, r.seen) << r.name;
    EXPECT_EQ(record.status.word(), r.seen.back()) << r.name;
    EXPECT_EQ(record.failure, r.final_failure) << r.name;
    EXPECT_DOUBLE_EQ(record.elapsed.value_or(-1), 10.0 * static_cast<double>(r.seen.size() - 1)) << r.name;
    EXPECT_EQ(c.sleeps(), std::vector<double>(r.seen.size() - 1, 10.0)) << r.name;
    EXPECT_EQ(fake.count("GetKernelSessionStatus"), r.seen.size()) << r.name;
  }
}

TEST_F(ServiceTest, WaitGivesUpAtTheDeadlineWithTheLastRecord) {
  kaggle.add_kernel({.ref = REF, .states = {"RUNNING"}});
  Seen seen;
  auto record = service::poll_until_done(REF, {.poll_interval = 10, .timeout = 25LL, .callback = seen.callback(), .clock = &clock});
  // Asked at 0, 10, 20 and 25: the last sleep is cut to the time left.
  EXPECT_EQ(clock.sleeps(), (std::vector<double>{10, 10, 5}));
  EXPECT_EQ(seen.states, std::vector<std::string>(4, "running"));  // never the timeout record
  EXPECT_EQ(record.status.kind(), service::RunState::Kind::Timeout);
  EXPECT_EQ(record.failure, "Timed out after 25s");
  EXPECT_DOUBLE_EQ(record.elapsed.value_or(-1), 25.0);
  EXPECT_EQ(record.to_json(),
            (Json{{"status", "timeout"}, {"failure", "Timed out after 25s"}, {"run_time", nullptr}, {"elapsed", 25.0}}));
}

TEST_F(ServiceTest, TimeoutTextsAndAZeroTimeout) {
  kaggle.add_kernel({.ref = REF, .states = {"QUEUED"}});
  struct Row {
    service::Seconds timeout;
    const char* failure;
    std::size_t requests;
  } rows[] = {{0LL, "Timed out after 0s", 1}, {2.5, "Timed out after 2.5s", 2}, {60.0, "Timed out after 60.0s", 2},
              {3600LL, "Timed out after 3600s", 2}};
  for (const auto& r : rows) {
    testing_support::FakeClock c;
    auto before = kaggle.count("GetKernelSessionStatus");
    auto record = service::poll_until_done(REF, {.poll_interval = 7200, .timeout = r.timeout, .clock = &c});
    EXPECT_EQ(record.status.kind(), service::RunState::Kind::Timeout);
    EXPECT_EQ(record.failure, r.failure);
    EXPECT_EQ(kaggle.count("GetKernelSessionStatus") - before, r.requests) << r.failure;
  }
}

// Kaggle's status service fails for a while: a single 500 is asked again within the poll;
// polls that keep failing are counted, the wait goes on to its deadline, and its record says
// how many failed since the last answer, and why.
TEST_F(ServiceTest, FailedStatusRequestsDoNotEndAWait) {
  std::vector<service::FailedPolls> failed;
  auto on_failed = [&](const service::FailedPolls& f) { failed.push_back(f); };
  kaggle.add_kernel({.ref = REF, .states = {"RUNNING", "COMPLETE"}, .status_errors = 1, .status_errors_retry_after = 0});
  Seen seen;
  auto record = service::poll_until_done(
      REF, {.poll_interval = 10, .callback = seen.callback(), .on_failed_poll = on_failed, .clock = &clock});
  EXPECT_EQ(record.status.kind(), service::RunState::Kind::Complete);
  EXPECT_EQ(seen.states, (std::vector<std::string>{"running", "complete"}));
  EXPECT_TRUE(failed.empty());

  const std::string down = "tester/status-down";
  kaggle.add_kernel({.ref = down, .states = {"RUNNING"}, .status_errors = FakeKernel::EVERY_ONE,
                     .status_errors_retry_after = 0});
  kaggle.script("GetKernelSessionStatus", Reply::json({{"status", "RUNNING"}}));  // answered once, at 0 s
  testing_support::FakeClock c;
  record = service::poll_until_done(down, {.poll_interval = 10, .timeout = 25LL, .on_failed_poll = on_failed, .clock = &c});
  const std::string why = "500 Internal Server Error: Internal error";
  EXPECT_EQ(failed, (std::vector<service::FailedPolls>{{1, why}, {2, why}, {3, why}}));
  EXPECT_EQ(record.status.kind(), service::RunState::Kind::Timeout);
  EXPECT_EQ(record.failure, "Timed out after 25s");
  EXPECT_EQ(record.failed_polls, (service::FailedPolls{3, why}));
  EXPECT_EQ(c.sleeps(), (std::vector<double>{10, 10, 5}));
}

// Holds the next status request unanswered until it goes out of scope (before the fake stops),
// or `seconds` have passed; counts it once let go.
class HeldStatus {
 public:
  explicit HeldStatus(FakeKaggle& kaggle, int seconds = 60) {
    kaggle.during("GetKernelSessionStatus", [released = released_, answered = answered_, seconds](const auto&) {
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
      while (!*released && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      ++*answered;
    });
  }
  ~HeldStatus() { *released_ = true; }
  HeldStatus(const HeldStatus&) = delete;
  HeldStatus& operator=(const HeldStatus&) = delete;
  int answered() const { return answered_->load(); }

 private:
  std::shared_ptr<std::atomic<bool>> released_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<int>> answered_ = std::make_shared<std::atomic<int>>(0);
};

// A status request Kaggle holds unanswered is, past the wait's answer bound, a failed poll,
// and the next one is asked while it is still held.
TEST_F(ServiceTest, AStatusRequestHeldPastItsBoundIsAFailedPoll) {
  kaggle.add_kernel({.ref = REF, .states = {"COMPLETE"}});
  HeldStatus held(kaggle);
  std::vector<int> failed;
  auto record = service::poll_until_done(REF, {.poll_interval = 10,
                                               .on_failed_poll = [&](const service::FailedPolls& f) { failed.push_back(f.count); },
                                               .clock = &clock,
                                               .answer_within = 0.3});
  EXPECT_EQ(held.answered(), 0) << "the wait waited for the held request";
  EXPECT_EQ(record.status.kind(), service::RunState::Kind::Complete);
  EXPECT_EQ(failed, (std::vector<int>{1}));
  EXPECT_EQ(clock.sleeps(), (std::vector<double>{10}));
}

// A paced wait (`watch`'s) sends one request a poll: a 429 is a failed poll at once, never a
// burst of repeats, and the next poll waits the interval or the Retry-After, whichever is
// longer. A Retry-After it cannot read asks for nothing more than the interval; one that reaches
// past the deadline leaves the wait to end there.
TEST_F(ServiceTest, APacedWaitHonoursRetryAfterBetweenItsPolls) {
  struct Row {
    const char* name;
    Reply refusal;
    std::vector<double> sleeps;
  } rows[] = {
      {"Retry-After 0", Reply::too_many_requests(0), {2, 2}},
      {"Retry-After 7", Reply::too_many_requests(7), {7, 7}},
      {"a Retry-After of no number", Reply::error(429, "Too many").header("Retry-After", "soon"), {2, 2}},
  };
  for (const Row& r : rows) {
    FakeKaggle fake;
    testing_support::EnvGuard e;
    fake.use(e);
    service::reset_api_cache();
    fake.add_kernel({.ref = REF, .states = {"COMPLETE"}});
    fake.script("GetKernelSessionStatus", r.refusal, 2);
    testing_support::FakeClock c;
    std::vector<int> failed;
    auto record = service::poll_until_done(
        REF, {.poll_interval = 2,
              .on_failed_poll = [&](const service::FailedPolls& f) { failed.push_back(f.count); },
              .clock = &c,
              .paced = true});
    EXPECT_EQ(record.status.kind(), service::RunState::Kind::Complete) << r.name;
    EXPECT_EQ(fake.count("GetKernelSessionStatus"), 3u) << r.name;
    EXPECT_EQ(failed, (std::vector<int>{1, 2})) << r.name;
    EXPECT_EQ(c.sleeps(), r.sleeps) << r.name;
  }
  // A Retry-After past the deadline: nothing is asked again, and the wait ends there.
  service::reset_api_cache();  // the cached client knows the last row's server
  kaggle.add_kernel({.ref = REF, .states = {"RUNNING"}});
  kaggle.script("GetKernelSessionStatus", Reply::too_many_requests(30), 2);
  auto record = service::poll_until_done(REF, {.poll_interval = 2, .timeout = 10LL, .clock = &clock, .paced = true});
  kaggle.forget_scripts();
  EXPECT_EQ(record.status.kind(), service::RunState::Kind::Timeout);
  EXPECT_EQ(record.failed_polls.count, 1);
  EXPECT_EQ(kaggle.count("GetKernelSessionStatus"), 1u);
  EXPECT_EQ(clock.sleeps(), (std::vector<double>{10}));
}

// A paced wait's request never outlasts its timeout by more than a moment: one Kaggle holds
// (and answers much later) is given up once the time left has passed, a failed poll, and the
// wait ends at its deadline.
TEST_F(ServiceTest, APacedWaitsRequestEndsWithItsTimeout) {
  kaggle.add_kernel({.ref = REF, .states = {"RUNNING"}});
  HeldStatus held(kaggle, 10);
  auto record = service::poll_until_done(REF, {.poll_interval = 10, .timeout = 0LL, .clock = &clock,
                                               .answer_within = 60, .paced = true});
  EXPECT_EQ(record.status.kind(), service::RunState::Kind::Timeout);
  EXPECT_EQ(record.failed_polls.count, 1) << "the wait had the held request's answer";
}

TEST_F(ServiceTest, ARefusedSignInEndsAWaitAsOne) {
  kaggle.add_kernel({.ref = REF, .states = {"RUNNING"}});
  kaggle.script("GetKernelSessionStatus", Reply::error(401, "Unauthenticated"), 2);  // before and after a fresh sign-in
  auto refused = refusal([&] { service::poll_until_done(REF, {.clock = &clock}); });
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->detail(), "401 Unauthorized: Unauthenticated");
  EXPECT_TRUE(clock.sleeps().empty());

  // The refusal names where the credentials in use lie: here an access-token file.
  kaggle.add_access_token("tester", "KGAT_waiting0123");
  env.unset("KAGGLE_USERNAME");
  env.unset("KAGGLE_KEY");
  const auto token_file = home.write(".kaggle/access_token", "KGAT_waiting0123");
  ::chmod(token_file.c_str(), 0600);
  kaggle.script("GetKernelSessionStatus", Reply::error(401, "Unauthenticated"), 2);
  refused = refusal([&] { service::poll_until_done(REF, {.clock = &clock}); });
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->place(), kaggle::CredentialsPlace::file(token_file.string()));
}

TEST_F(ServiceTest, WaitFailuresReachTheCaller) {
  EXPECT_THROW(service::poll_until_done("tester/no-such-kernel", {.clock = &clock}), kaggle::HttpError);
  kaggle.add_kernel({.ref = REF, .states = {"RUNNING"}});
  EXPECT_THROW(service::poll_until_done(REF, {.callback = [](const service::StatusRecord&) { throw base::ValueError("x"); },
                                          .clock = &clock}),
               base::ValueError);
}

TEST_F(ServiceTest, CancelWithAFailedSignInIsFailedAndSilent) {
  kaggle.add_kernel({.ref = REF, .states = {"RUNNING"}});
  env.set("KAGGLE_KEY", "s3cr3t-but-wrong");
  testing::internal::CaptureStderr();
  EXPECT_EQ(service::cancel_kernel(REF), "failed");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(kaggle.count("GetKernelSessionStatus"), 0u);
}

TEST_F(ServiceTest, CancelWithoutASessionNumberSendsNothing) {
  kaggle.add_kernel({.ref = REF, .states = {"RUNNING"}});
  EXPECT_EQ(service::cancel_kernel(REF), "unsupported");
  for (Json id : {Json(0), Json(""), Json("not a number")}) {
    kaggle.script("GetKernelSessionStatus", Reply::json({{"status", "RUNNING"}, {"kernelSessionId", id}}));
    EXPECT_EQ(service::cancel_kernel(REF), "unsupported") << id.dump();
  }
  // A status request that fails while the number is sought leaves the session unknown, which is
  // not the same as Kaggle naming none.
  EXPECT_EQ(service::cancel_kernel("tester/no-such-kernel"), "session unknown");
  EXPECT_EQ(kaggle.count("CancelKernelSession"), 0u);
}

TEST_F(ServiceTest, CancelBySessionNumberReadsKaggleAnswer) {
  kaggle.add_kernel({.ref = REF, .states = {"RUNNING"}});
  struct Row {
    const char* name;
    Json status;
    std::optional<Reply> cancel;
    const char* outcome;
  } rows[] = {
      {"accepted", {{"status", "RUNNING"}, {"kernelSessionId", 42}}, std::nullopt, "cancelled"},
      {"older field name as text", {{"status", "running"}, {"sessionId", "42"}}, std::nullopt, "cancelled"},
      {"refused in the answer", {{"status", "RUNNING"}, {"kernel_session_id", 42}},
       Reply::json({{"errorMessage", "Session already finished"}}), "failed"},
      {"refused by status", {{"status", "RUNNING"}, {"kernelSessionId", 42}}, Reply::error(500, "Internal error"),
       "failed"},
  };
  for (const auto& r : rows) {
    kaggle.script("GetKernelSessionStatus", Reply::json(r.status));
    if (r.cancel) kaggle.script("CancelKernelSession", *r.cancel);
    auto before = kaggle.count("CancelKernelSession");
    EXPECT_EQ(service::cancel_kernel(REF), r.outcome) << r.name;
    auto sent = kaggle.requests("CancelKernelSession");
    ASSERT_EQ(sent.size(), before + 1) << r.name;  // a cancel is never repeated
    EXPECT_EQ(sent.back().json()["kernelSessionId"], 42) << r.name;
  }
}

TEST(KernelSlug, LastPartOfTheReference) {
  struct Row {
    const char* ref;
    const char* slug;
  } rows[] = {{"owner/slug", "slug"}, {"owner/slug/", "slug"}, {"owner/slug//", "slug"},
              {"a/b/c", "c"},         {"slug", "slug"},        {"/", ""},
              {"", ""}};
  for (const auto& r : rows) EXPECT_EQ(service::kernel_slug(r.ref), r.slug) << r.ref;
}

}  // namespace
}  // namespace service_test
