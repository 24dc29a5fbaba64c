#include "kaggle/wire.h"

#include <gtest/gtest.h>

#include "kaggle/errors.h"
#include "kaggle/http.h"
#include "kaggle/refs.h"
#include "kaggle/sse.h"

namespace {

using base::Json;
namespace wire = kaggle::wire;

TEST(Wire, EnumNamesInEveryForm) {
  struct Row {
    Json value;
    const char* want;
  } rows[] = {
      {"complete", "COMPLETE"},
      {"COMPLETE", "COMPLETE"},
      {"cancelAcknowledged", "CANCEL_ACKNOWLEDGED"},
      {"CANCEL_ACKNOWLEDGED", "CANCEL_ACKNOWLEDGED"},
      {"KERNEL_WORKER_STATUS_CANCEL_REQUESTED", "CANCEL_REQUESTED"},
      {"kernelWorkerStatusRunning", "RUNNING"},
      {"New Script", "NEW_SCRIPT"},
      {"new-script", "NEW_SCRIPT"},
      {5, "CANCEL_ACKNOWLEDGED"},
      {42, "42"},
      {nullptr, ""},
  };
  for (const auto& r : rows) {
    const Json* v = r.value.is_null() ? nullptr : &r.value;
    EXPECT_EQ(wire::enum_name(v, "KERNEL_WORKER_STATUS_",
                              {"QUEUED", "RUNNING", "COMPLETE", "ERROR", "CANCEL_REQUESTED", "CANCEL_ACKNOWLEDGED"}),
              r.want)
        << r.value.dump();
  }
}

TEST(Wire, FieldsInEitherSpellingAndLooseTypes) {
  Json answer = {{"lastRunTime", "2024-01-01T00:00:00Z"},
                 {"total_bytes", "9007199254740993"},
                 {"versionNumber", 3.0},
                 {"timeUsed", "151.500s"},
                 {"totalTimeAllowed", 3600},
                 {"isPrivate", "TRUE"},
                 {"enable_gpu", "maybe"},
                 {"failureMessage", nullptr},
                 {"invalid_tags", {"a", 1, "b"}},
                 {"files", "not a list"}};
  EXPECT_EQ(wire::text(answer, "lastRunTime"), "2024-01-01T00:00:00Z");
  EXPECT_EQ(wire::integer(answer, "totalBytes"), 9007199254740993LL);
  EXPECT_EQ(wire::integer(answer, "versionNumber"), 3);
  EXPECT_DOUBLE_EQ(*wire::opt_duration(answer, "timeUsed"), 151.5);
  EXPECT_DOUBLE_EQ(*wire::opt_duration(answer, "totalTimeAllowed"), 3600);
  EXPECT_TRUE(wire::boolean(answer, "isPrivate"));
  EXPECT_TRUE(wire::boolean(answer, "enableGpu", true));  // unreadable → the default
  EXPECT_EQ(wire::text(answer, "failureMessage", "none"), "none");
  EXPECT_EQ(wire::texts(answer, "invalidTags"), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(wire::array(answer, "files").empty());
  EXPECT_EQ(wire::opt_int(answer, "missing"), std::nullopt);
  EXPECT_EQ(wire::text(Json("not an object"), "ref"), "");
}

TEST(Wire, EntriesDurationsAndTheNewerSpelling) {
  Json answer = {{"invalidTags", {"a", 7, 1.5, nullptr, "b"}},
                 {"invalid_model_sources", "m/f"},
                 {"invalidKernelSources", 0},
                 {"runningDuration", 42},
                 {"run_time", 12.5},
                 {"timeUsed", "151.500s"},
                 {"timeReserved", "3600s"},
                 {"totalTimeAllowed", "soon"},
                 {"versionNumber", 3},
                 {"version_number", 2}};
  EXPECT_EQ(wire::entries(answer, "invalidTags"), (std::vector<std::string>{"a", "7", "1.5", "b"}));
  EXPECT_EQ(wire::entries(answer, "invalidModelSources"), std::vector<std::string>{"m/f"});
  EXPECT_TRUE(wire::entries(answer, "invalidKernelSources").empty());
  EXPECT_EQ(wire::opt_seconds(answer, "runningDuration"), kaggle::Seconds(42LL));
  EXPECT_EQ(wire::opt_seconds(answer, "runTime"), kaggle::Seconds(12.5));
  EXPECT_EQ(wire::opt_seconds(answer, "timeUsed"), kaggle::Seconds(151.5));
  EXPECT_EQ(wire::opt_seconds(answer, "timeReserved"), kaggle::Seconds(3600LL));
  EXPECT_EQ(wire::opt_seconds(answer, "totalTimeAllowed"), std::nullopt);
  EXPECT_EQ(wire::integer(answer, "versionNumber"), 2);  // both spellings: the snake_case one counts
}

TEST(Sse, PayloadsOfDataLinesWhateverTheCuts) {
  std::string stream = ": keep-alive\r\ndata: {\"data\":\"a\"}\r\n\r\nevent: log\ndata:{\"data\":\"b\"}\n\ndata: END_OF_LOG\n\n";
  for (size_t cut = 1; cut < stream.size(); ++cut) {
    kaggle::SseParser p;
    p.feed(stream.substr(0, cut));
    p.feed(stream.substr(cut));
    std::vector<std::string> got;
    while (auto payload = p.next()) got.push_back(payload->text);
    ASSERT_EQ(got, (std::vector<std::string>{R"({"data":"a"})", R"({"data":"b"})", "END_OF_LOG"})) << cut;
  }
  kaggle::SseParser unterminated;
  unterminated.feed("data: last");
  EXPECT_EQ(unterminated.next(), std::nullopt);
  unterminated.finish();
  EXPECT_EQ(unterminated.next()->text, "last");
}

TEST(Refs, ParsedAndChecked) {
  auto r = kaggle::parse_ref(" alice/my-notebook/3 ", "kernel");
  EXPECT_EQ(r.text(), "alice/my-notebook");
  EXPECT_EQ(r.version, 3);
  EXPECT_EQ(kaggle::parse_ref("solo", "kernel", "bob").text(), "bob/solo");
  for (const char* bad : {"", "alice", "alice/", "/slug", "alice/../x", "alice/.hidden", "a/b/c/d", "a/b/x1",
                          "a b/c", "alice/caf\xc3\xa9", "alice/slug/-1"}) {
    EXPECT_THROW(kaggle::parse_ref(bad, "kernel"), base::ValueError) << bad;
  }
  try {
    kaggle::parse_ref("../../etc", "dataset");
    FAIL() << "accepted";
  } catch (const base::ValueError& e) {
    EXPECT_STREQ(e.what(), "Invalid dataset reference '../../etc': expected owner/slug");
  }
}

TEST(Refs, OwnerSlugExactly) {
  auto r = kaggle::split_owner_slug("alice/my.notebook_2");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->owner, "alice");
  EXPECT_EQ(r->slug, "my.notebook_2");
  for (const char* bad : {"", "alice", "alice/", "/slug", " alice/nb", "alice/nb/3", "alice/..", "../x", "a/-b",
                          "alice/caf\xc3\xa9"}) {
    EXPECT_EQ(kaggle::split_owner_slug(bad), std::nullopt) << bad;
  }
}

TEST(HttpErrorText, StatusReasonAndMessage) {
  EXPECT_STREQ(kaggle::HttpError(404, "Kernel not found").what(), "404 Not Found: Kernel not found");
  EXPECT_STREQ(kaggle::HttpError(429, "").what(), "429 Too Many Requests");
  EXPECT_STREQ(kaggle::HttpError(599, "odd").what(), "599: odd");
  EXPECT_EQ(kaggle::HttpError(401, "x").http_status(), 401);
}

TEST(RetryAfter, SecondsOrHttpDate) {
  EXPECT_EQ(kaggle::http::parse_retry_after("3", 0), 3.0);
  EXPECT_EQ(kaggle::http::parse_retry_after(" 120 ", 0), 120.0);
  // Thu, 01 Jan 1970 00:01:40 GMT is 100 s after the epoch.
  EXPECT_EQ(kaggle::http::parse_retry_after("Thu, 01 Jan 1970 00:01:40 GMT", 40), 60.0);
  EXPECT_EQ(kaggle::http::parse_retry_after("Thu, 01 Jan 1970 00:01:40 GMT", 400), 0.0);
  EXPECT_EQ(kaggle::http::parse_retry_after("soon", 0), std::nullopt);
  EXPECT_EQ(kaggle::http::parse_retry_after("-5", 0), std::nullopt);
}

}  // namespace
