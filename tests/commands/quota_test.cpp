// `quota`: the cells shown for what Kaggle reports, the payload and the cached snapshot, and
// the one message every failure to fetch becomes.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/json.h"
#include "commands/command_output.h"
#include "commands/quota.h"
#include "service/quota_cache.h"
#include "service/service_fixture.h"
#include "state/paths.h"
#include "state/session.h"

namespace {

using base::Json;
using commands_test::has;
using commands_test::Line;
using commands_test::table_rows;
using testing_support::Reply;
using Rows = std::vector<std::vector<std::string>>;

// Follows the quota figures from Kaggle's seconds to the hours kept in the snapshot, and from
// there to the cells, the JSON payload and the stored copy. The first test calls the formatter
// directly; the others run the command in a signed-in fixture and compare its output with the
// `quota` entry in the state document. A failed run must leave that entry absent, so these tests
// look at the store as well as the message.
constexpr const char* QUOTA = "GetAcceleratorQuotaStatistics";
constexpr double HOUR = 3600;

TEST(FmtQuota, CellsForWhatKaggleReports) {
  // In the first row 3 h 24 min is 3.4 h, which leaves 26.6 h and is 11.3% of 30 h, shown as 11%.
  // Use above the allowance leaves 0.0h and not a negative number, while the percentage may pass
  // 100. A zero allowance gives 0% instead of a division by zero. In the last row all three
  // figures are exact halves and go to the even digit: 3.75 to 3.8, 26.25 to 26.2 and 12.5% to
  // 12%.
  struct Row {
    const char* name;
    std::optional<double> used, total;
    std::array<std::string, 3> cells;
  } rows[] = {
      {"duration", 3 * HOUR + 24 * 60, 30 * HOUR, {"3.4h", "26.6h", "30.0h  (11% used)"}},
      {"plain_seconds", 2 * HOUR, 30 * HOUR, {"2.0h", "28.0h", "30.0h  (7% used)"}},
      {"never_used", std::nullopt, 30 * HOUR, {"0.0h", "30.0h", "30.0h  (0% used)"}},
      {"no_allowance", 5 * HOUR, std::nullopt, {"5.0h", "—", "—"}},
      {"nothing_set", std::nullopt, std::nullopt, {"—", "—", "—"}},
      {"over_the_allowance", 32 * HOUR, 30 * HOUR, {"32.0h", "0.0h", "30.0h  (107% used)"}},
      {"zero_allowance", 1 * HOUR, 0, {"1.0h", "0.0h", "0.0h  (0% used)"}},
      {"half_goes_to_even", 3.75 * HOUR, 30 * HOUR, {"3.8h", "26.2h", "30.0h  (12% used)"}},
  };
  for (const auto& r : rows) {
    kaggle::QuotaBucket bucket{.used_seconds = r.used, .total_seconds = r.total};
    // The bucket goes through quota_snapshot first, so the conversion from seconds is covered
    // together with the formatting.
    EXPECT_EQ(commands::quota::detail::fmt_quota(service::quota_snapshot({.gpu = bucket}).gpu), r.cells) << r.name;
  }
  // A missing bucket shows the same dashes as one with nothing set; only the payload tells them
  // apart.
  EXPECT_EQ(commands::quota::detail::fmt_quota(std::nullopt), (std::array<std::string, 3>{"—", "—", "—"}));
}

class QuotaCommand : public service_test::ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    record_session();  // signed in: the command's own request is the only one
  }
  Line quota(bool json = false) {
    return commands_test::run_built(json ? std::vector<std::string>{"--json", "quota"}
                                         : std::vector<std::string>{"quota"});
  }
  // Returns nullopt when no snapshot was ever stored, which keeps that case apart from a stored
  // snapshot whose fields are null.
  static std::optional<Json> cached() {
    Json cfg = state::paths::detail::document();
    if (!cfg.contains("quota")) return std::nullopt;
    return cfg["quota"];
  }
};

TEST_F(QuotaCommand, ShowsReadsKaggleDurationsAndCachesTheSnapshot) {
  // Mixes the forms a reply may take: durations with an "s", with decimals, as a number and as a
  // bare string, and keys in both camel and snake case. 12240 s / 3600 is 3.4 h and 72000 s / 3600
  // is 20 h.
  kaggle.set_quota(Json::parse(R"({
      "gpuQuota": {"timeUsed": "12240s", "timeReserved": "0s", "totalTimeAllowed": "108000.000s"},
      "tpu_quota": {"timeUsed": 7200, "totalTimeAllowed": "72000"},
      "quotaRefreshTime": "2024-05-04T00:00:00Z"})"));
  Line l = quota();
  EXPECT_EQ(l.status, 0) << l.err;
  EXPECT_EQ(kaggle.count(QUOTA), 1u);
  EXPECT_TRUE(has(l.out, "Kaggle Accelerator Quota")) << l.out;
  EXPECT_TRUE(has(l.out, "Weekly quota")) << l.out;
  EXPECT_EQ(commands_test::table_columns(l.out), (std::vector<std::string>{"Resource", "Used", "Remaining", "Total"}));
  EXPECT_EQ(table_rows(l.out), (Rows{{"GPU", "3.4h", "26.6h", "30.0h  (11% used)"},
                                     {"TPU", "2.0h", "18.0h", "20.0h  (10% used)"}}));
  // The time is parsed and written out again, so the "Z" that came in turns into "+00:00".
  EXPECT_TRUE(l.out.ends_with("┘\nResets at: 2024-05-04T00:00:00+00:00\n")) << l.out;
  // The store keeps hours as numbers, not the text of the cells, so remaining time and percentage
  // are not in it.
  EXPECT_EQ(cached(), Json::parse(R"({"gpu": {"used": 3.4, "total": 30.0},
                                      "tpu": {"used": 2.0, "total": 20.0},
                                      "resets": "2024-05-04T00:00:00+00:00"})"));
}

TEST_F(QuotaCommand, JsonModeWritesTheSnapshotFirstAndTheTableOnStandardError) {
  // An empty object and a null look alike in the table but differ in the payload, so both are
  // tried in one reply.
  kaggle.set_quota(Json::parse(R"({"gpuQuota": {}, "tpuQuota": null})"));
  Line l = quota(true);
  EXPECT_EQ(l.status, 0) << l.err;
  ASSERT_EQ(std::count(l.out.begin(), l.out.end(), '\n'), 1) << l.out;
  Json envelope = Json::parse(l.out);
  EXPECT_EQ(envelope["command"], "quota");
  EXPECT_EQ(envelope["ok"], true);
  // An entry with nothing set is a zero use of no allowance; a missing one is null; no reset time.
  EXPECT_EQ(envelope["data"], Json::parse(R"({"gpu": {"used": 0.0, "total": null}, "tpu": null, "resets": ""})"));
  EXPECT_EQ(table_rows(l.err), (Rows{{"GPU", "—", "—", "—"}, {"TPU", "—", "—", "—"}}));
  // An empty reset time leaves out the whole line instead of printing the label alone.
  EXPECT_FALSE(has(l.err, "Resets at")) << l.err;
  EXPECT_EQ(cached(), envelope["data"]);
}

TEST_F(QuotaCommand, AFailedFetchIsOneMessageAndStoresNothing) {
  // One row fails as a request; the other is answered, but with a date that can't be read. That
  // alone rejects the reply, even though its gpuQuota entry is usable.
  struct Row {
    const char* name;
    Reply reply;
    std::string message;
  } rows[] = {
      {"server_error", Reply::error(500, "boom"), "500"},
      {"bad_reset_time", Reply::json({{"gpuQuota", Json::object()}, {"quotaRefreshTime", "next week"}}), "next week"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    kaggle.script(QUOTA, r.reply);
    for (bool json : {false, true}) {
      // The run without --json came first and had the reply scripted above, so it is scripted
      // again for this one.
      if (json) kaggle.script(QUOTA, r.reply);
      Line l = quota(json);
      EXPECT_EQ(l.status, 1);
      EXPECT_FALSE(has(l.out + l.err, "Weekly quota"));
      if (json) {
        EXPECT_EQ(l.out, "");
      }
      EXPECT_TRUE(has(l.err, "✗  Could not fetch quota: ")) << l.err;
      EXPECT_TRUE(has(l.err, r.message)) << l.err;
      // The hint has to be the last thing printed, after the cause of the failure.
      EXPECT_TRUE(l.err.ends_with(
          "\nIf this keeps happening, your session may have expired — run  tovrin auth --setup\n"))
          << l.err;
      // Checked after each run, so neither kind of failure may leave even a partial snapshot.
      EXPECT_EQ(cached(), std::nullopt);
    }
  }
}

TEST_F(QuotaCommand, ARefusedSignInEndsWithItsOwnMessage) {
  // Takes away the session from SetUp, so the command must sign in and gets refused before it can
  // ask for the quota.
  state::session::clear();
  env.set("KAGGLE_KEY", "not-the-key-0000");
  Line l = quota();
  EXPECT_EQ(l.status, 1);
  EXPECT_TRUE(has(l.err, "Kaggle auth failed: ")) << l.err;
  EXPECT_FALSE(has(l.err, "Could not fetch quota")) << l.err;
  // The key that was tried must not be repeated on either stream.
  EXPECT_FALSE(has(l.out + l.err, "not-the-key")) << l.err;
  EXPECT_EQ(cached(), std::nullopt);
}

}  // namespace
