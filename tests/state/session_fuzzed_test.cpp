// Inputs the fuzz targets found that the sign-in cache mishandled, and what they now give.
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

#include "state/session.h"
#include "state_fixture.h"
#include "support/fake_clock.h"

namespace {

// An endless time left (a hand-edited "ttl_days" of 1e306 once made it infinite) was shown as
// "-2147483648h ..." in info()'s "remaining" and "expires". It is held to the largest double
// and worded in full like any other duration: days have no upper bound.
TEST(SessionFuzzed, EndlessTimeLeftIsTheLargestDurationInFull) {
  EXPECT_EQ(state::session::detail::fmt_duration(std::numeric_limits<double>::infinity()),
            "20806633505350877528498019055150846731261508171360898670232208287118724675289195408061050530134401176228"
            "78628842013841519438501167176812111623238820757407149448281597250867511408007481957370355993168501425878"
            "054139742164992805877698818349662952798459024090728183030056594195628413906055299541295104524288d 14h 26m");
}

struct SessionFuzzedRecord : state_testing::StateTest {
  testing_support::FakeClock clock{1'700'000'000.25};
};

// The records the fuzzer wrote (tests/fuzz/corpus/state_files/session_endless_ttl and
// session_huge_ttl) hold numbers no sign-in writes: damage, read as no record at all. The
// largest time-to-live still read (2^63 days) is worded exactly.
TEST_F(SessionFuzzedRecord, TimesToLiveBeyondAnyWrittenAreNoRecordAndTheLargestReadIsWorded) {
  for (const char* stored : {R"({"username": "ada", "verified_at": 0, "ttl_days": 1e306})",
                             R"({"username": null, "verified_at": -1e308, "ttl_days": 1e300})"}) {
    put("session.json", stored);
    EXPECT_EQ(state::session::info(clock), state::session::Info{}) << stored;
    EXPECT_FALSE(state::session::is_valid(std::nullopt, clock)) << stored;
    EXPECT_EQ(state::session::get_username(clock), std::nullopt) << stored;
  }
  put("session.json", R"({"username": "ada", "verified_at": 0, "ttl_days": 9223372036854775808})");
  const state::session::Info words = state::session::info(clock);
  EXPECT_EQ(words.status, state::session::Status::valid);
  EXPECT_EQ(words.ttl_days, "9223372036854775808");
  EXPECT_EQ(words.remaining, "9223372036854755328d 4h 52m");
  EXPECT_EQ(words.expires, words.remaining);
}

}  // namespace
