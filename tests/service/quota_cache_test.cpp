// The quota snapshot and its two caches in config.json, against the fake Kaggle.
#include <gtest/gtest.h>

#include "base/error.h"
#include "base/file.h"
#include "service/quota_cache.h"
#include "service/service_fixture.h"
#include "state/paths.h"
#include "state/session.h"
#include "ui/capture.h"

namespace {

using base::Json;
using service_test::Reply;

kaggle::QuotaBucket bucket(std::optional<double> used, std::optional<double> total) {
  kaggle::QuotaBucket b;
  b.used_seconds = used;
  b.total_seconds = total;
  return b;
}

TEST(QuotaSnapshot, EntriesAndResetMoment) {
  struct Row {
    const char* name;
    kaggle::QuotaView answer;
    Json expected;
  } rows[] = {
      {"both_entries",
       {.gpu = bucket(45000, 108000), .tpu = bucket(0, 72000), .refresh_time = "2025-01-06T00:00:00Z"},
       Json::parse(R"({"gpu": {"used": 12.5, "total": 30.0}, "tpu": {"used": 0.0, "total": 20.0},
                       "resets": "2025-01-06T00:00:00+00:00"})")},
      {"never_ran", {.gpu = bucket(std::nullopt, std::nullopt), .tpu = std::nullopt, .refresh_time = ""},
       Json::parse(R"({"gpu": {"used": 0.0, "total": null}, "tpu": null, "resets": ""})")},
      // An answer of another shape reads as nothing at all.
      {"nothing", {}, Json::parse(R"({"gpu": null, "tpu": null, "resets": ""})")},
  };
  for (const auto& r : rows) {
    Json snap = state::paths::to_json(service::quota_snapshot(r.answer));
    EXPECT_EQ(snap.dump(), r.expected.dump()) << r.name;  // dump compares the key order too
  }
  EXPECT_EQ(service::quota_hours(5400), 1.5);
  EXPECT_EQ(service::quota_hours(std::nullopt), std::nullopt);
}

TEST(QuotaSnapshot, ResetMomentInIsoForm) {
  struct Row {
    const char* given;
    const char* iso;  // nullptr: not a date-time
  } rows[] = {
      {"2025-01-06T00:00:00Z", "2025-01-06T00:00:00+00:00"},
      {"2025-01-06T00:00:00.000Z", "2025-01-06T00:00:00+00:00"},
      {"2025-01-06T08:30:05.5Z", "2025-01-06T08:30:05.500000+00:00"},
      {"2025-01-06T08:30:05.123456789Z", "2025-01-06T08:30:05.123456+00:00"},
      {"2024-02-29T23:59:59-0530", "2024-02-29T23:59:59-05:30"},
      {"2025-01-06T00:00:00", "2025-01-06T00:00:00"},
      {"2023-02-29T00:00:00Z", nullptr},
      {"2025-01-06", nullptr},
      {"next monday", nullptr},
  };
  for (const auto& r : rows) {
    if (r.iso) {
      EXPECT_EQ(service::iso_datetime(r.given), r.iso) << r.given;
    } else {
      EXPECT_THROW(service::iso_datetime(r.given), base::ValueError) << r.given;
    }
  }
  EXPECT_THROW(service::quota_snapshot({.refresh_time = "soon"}), base::ValueError);
}

class QuotaCache : public service_test::ServiceTest {
 protected:
  Json stored(const std::string& key) { return state::paths::detail::document().value(key, Json()); }
  ui::Capture capture;
};

TEST_F(QuotaCache, RefreshStoresTheSnapshotAndSaysSoOnlyWhenItLanded) {
  kaggle.set_quota(Json::parse(R"({"gpuQuota": {"timeUsed": "3600s", "totalTimeAllowed": "108000s"},
                                   "quotaRefreshTime": "2025-01-06T00:00:00Z"})"));
  state::paths::set_global("output_dir", "/keep");
  EXPECT_TRUE(service::refresh_quota_cache());
  EXPECT_EQ(stored("quota").dump(),
            R"({"gpu":{"used":1.0,"total":30.0},"tpu":null,"resets":"2025-01-06T00:00:00+00:00"})");
  EXPECT_EQ(state::paths::get("output_dir").text, "/keep");

  // config.json cannot be written: the fetch worked, the cache did not.
  home.write("blocker", "a file where a folder should be");
  env.set("TOVRIN_CONFIG_DIR", (home / "blocker" / "cfg").string());
  EXPECT_FALSE(service::refresh_quota_cache());
  EXPECT_EQ(capture.out() + capture.err(), "");
}

TEST_F(QuotaCache, FailuresAreSilentAndKeepTheEarlierSnapshot) {
  state::paths::detail::remember("quota", Json::object({{"earlier", true}}));
  state::paths::detail::remember("quota_at_push:tester/k", Json::object({{"earlier", true}}));

  // Kaggle refuses the sign-in itself: bookkeeping must not end the command that called it.
  kaggle.script("GetAcceleratorQuotaStatistics", Reply::error(401, "Unauthenticated"));
  EXPECT_FALSE(service::refresh_quota_cache());
  kaggle.script("GetAcceleratorQuotaStatistics", Reply::error(401, "Unauthenticated"));
  EXPECT_NO_THROW(service::remember_quota_at_push("tester/k"));

  // Signed in, then the quota call fails.
  record_session();
  kaggle.script("GetAcceleratorQuotaStatistics", Reply::error(404, "Not found"));
  EXPECT_FALSE(service::refresh_quota_cache());

  EXPECT_EQ(stored("quota"), Json::object({{"earlier", true}}));
  EXPECT_EQ(stored("quota_at_push:tester/k"), Json::object({{"earlier", true}}));
  EXPECT_EQ(capture.out() + capture.err(), "");
}

TEST_F(QuotaCache, ALoginRefusedMidSessionSignsInAfreshAndStillStores) {
  record_session();
  kaggle.set_quota(Json::parse(R"({"gpuQuota": {"timeUsed": "3600s"}})"));
  kaggle.script("GetAcceleratorQuotaStatistics", Reply::error(401, "Unauthenticated"));
  EXPECT_TRUE(service::refresh_quota_cache());
  // The refused call, the fresh sign-in's check, the call once more.
  EXPECT_EQ(kaggle.count("GetAcceleratorQuotaStatistics"), 3u);
  EXPECT_EQ(stored("quota")["gpu"]["used"], 1.0);
  EXPECT_EQ(capture.out() + capture.err(), "");
}

TEST_F(QuotaCache, EachPushReplacesOnlyItsOwnKernelsSnapshot) {
  state::paths::detail::remember("quota_at_push:tester/other", Json::object({{"other", true}}));
  kaggle.set_quota(Json::parse(R"({"gpuQuota": {"timeUsed": "3600s"}})"));
  service::remember_quota_at_push("tester/k");
  kaggle.set_quota(Json::parse(R"({"gpuQuota": {"timeUsed": "7200s"}})"));
  service::remember_quota_at_push("tester/k");
  EXPECT_EQ(stored("quota_at_push:tester/k")["gpu"]["used"], 2.0);
  EXPECT_EQ(stored("quota_at_push:tester/other"), Json::object({{"other", true}}));
  EXPECT_FALSE(state::paths::detail::document().contains("quota"));
}

}  // namespace
