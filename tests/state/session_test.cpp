/*
 * Exercises the state::session functions against a real session.json in a temporary configuration
 * directory. Records get there in two ways: through save() and set_ttl(), or written by hand with
 * put() and put_record() to reach states those calls would not leave. The tests then compare the
 * bytes and modes on disk, or what is_valid(), get_username(), get_ttl(), info() and
 * verified_with() make of them. Age comes from a FakeClock that stands still, so results at the
 * expiry boundary are exact.
 */
#include "state/session.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/json.h"
#include "state_fixture.h"
#include "support/fake_clock.h"

namespace {

namespace fs = std::filesystem;
using base::Json;

// The quarter second has an exact binary form, so the saved text can be compared digit for digit
// as 1700000000.25.
constexpr double NOW = 1'700'000'000.25;
constexpr double DAY = 86400;

struct SessionTest : state_testing::StateTest {
  testing_support::FakeClock clock{NOW};

  // A record verified `age` seconds ago.
  void put_record(double age, std::optional<int> ttl = 7, std::optional<std::string> user = "ada") {
    // Writes the file directly instead of through save(), so a test can leave out a key (nullopt)
    // or use a negative age.
    Json rec = Json::object();
    if (user) rec["username"] = *user;
    rec["verified_at"] = NOW - age;
    if (ttl) rec["ttl_days"] = *ttl;
    put("session.json", base::json::pretty(rec));
  }
};

// Unreadable or absurd content must look just like a missing file: not valid, no user, the default
// 7 days and an empty Info.
TEST_F(SessionTest, NoRecord) {
  std::string deep;
  // 100,000 levels make about 700 KB of well-formed JSON, enough to exhaust the stack of a parser
  // that recurses without a limit.
  for (int i = 0; i < 100'000; ++i) deep += "{\"a\": ";
  deep += "1" + std::string(100'000, '}');
  // The rows built on this have a good user and time, so only their ttl_days can be the cause of
  // refusal.
  std::string verified = "\"username\": \"ada\", \"verified_at\": " + std::to_string(NOW);
  std::vector<std::string> rows = {"<none>", "{}", "null", "[]", "0", "\"\"", "not json", "\xEF\xBB\xBF{\"a\": 1}",
                                   "{\"username\": \"\xFF\"}",
                                   // Damage no arithmetic can show: nesting too deep, numbers beyond any we write.
                                   deep, "{" + verified + ", \"ttl_days\": 1e308}", "{" + verified + ", \"ttl_days\": -3e19}",
                                   "{\"username\": \"ada\", \"verified_at\": -1e300}"};
  for (std::string stored : rows) {
    if (stored != "<none>") put("session.json", stored);
    stored.resize(std::min<size_t>(stored.size(), 80));  // names the row
    EXPECT_FALSE(state::session::is_valid(std::nullopt, clock)) << stored;
    EXPECT_EQ(state::session::get_username(clock), std::nullopt) << stored;
    EXPECT_EQ(state::session::get_ttl(), 7) << stored;
    EXPECT_EQ(state::session::info(clock), state::session::Info{}) << stored;
  }
  // With the whole directory gone, clear() must neither fail nor create it, while set_ttl() must
  // create both directory and file.
  fs::remove_all(cfg);
  state::session::clear();
  EXPECT_FALSE(fs::exists(cfg));
  state::session::set_ttl(30);
  EXPECT_EQ(file("session.json"), "{\n  \"ttl_days\": 30\n}");
  EXPECT_EQ(state::session::get_ttl(), 30);
  // A record holding only ttl_days is still a record: info() reports it as expired with "?" for
  // the user, not as an empty Info.
  auto shown = state::session::info(clock);
  EXPECT_EQ(shown.status, state::session::Status::expired);
  EXPECT_EQ(shown.username, "?");
  // 1700000000.25 / 3600 is 472222.2223, so the exact comparison also fixes rounding to one
  // decimal.
  EXPECT_EQ(shown.age_hours, 472222.2);  // hours since the epoch: no "verified_at"
}

TEST_F(SessionTest, SaveWritesAPrivateAsciiFile) {
  state::session::save("\u00e5da", state::session::DEFAULT_TTL_DAYS, clock);
  std::string text = file("session.json");
  EXPECT_EQ(text, "{\n  \"username\": \"\\u00e5da\",\n  \"verified_at\": 1700000000.25,\n  \"ttl_days\": 7\n}");
  EXPECT_EQ(state_testing::mode_of(cfg / "session.json"), 0600u);
  EXPECT_EQ(state_testing::mode_of(cfg), 0700u);
  EXPECT_TRUE(state::session::is_valid(std::nullopt, clock));
  EXPECT_EQ(state::session::get_username(clock), "\u00e5da");
  state::session::clear();
  EXPECT_FALSE(fs::exists(cfg / "session.json"));
}

TEST_F(SessionTest, ARecordNamesTheCredentialsItWasVerifiedWith) {
  const std::string fp(64, 'a');
  state::session::save("ada", 7, fp, clock);
  EXPECT_EQ(file("session.json"), "{\n  \"username\": \"ada\",\n  \"verified_at\": 1700000000.25,\n  \"ttl_days\": 7,\n"
                                  "  \"credentials_fingerprint\": \"" + fp + "\"\n}");
  EXPECT_TRUE(state::session::verified_with(fp));
  EXPECT_FALSE(state::session::verified_with(std::string(64, 'b')));
  EXPECT_FALSE(state::session::verified_with(""));
  state::session::set_ttl(3);  // a new length keeps whose sign-in it is
  EXPECT_TRUE(state::session::verified_with(fp));

  // Records that name no credentials, or not as text, vouch for none; nor does no record.
  for (const char* stored : {R"({"username": "ada", "verified_at": 1.5, "ttl_days": 7})",
                             R"({"username": "ada", "credentials_fingerprint": ""})",
                             R"({"username": "ada", "credentials_fingerprint": ["x"]})", "{}"}) {
    // In the row with an empty fingerprint, a plain comparison would match verified_with(""), so
    // the empty text has to be refused on its own account.
    put("session.json", stored);
    EXPECT_FALSE(state::session::verified_with(fp)) << stored;
    EXPECT_FALSE(state::session::verified_with("")) << stored;
  }
  state::session::save("ada", 7, clock);  // the form without a fingerprint
  EXPECT_FALSE(state::session::verified_with(fp));
  EXPECT_EQ(base::json::parse(file("session.json")).dump(), R"({"username":"ada","verified_at":1700000000.25,"ttl_days":7})");
}

TEST_F(SessionTest, AnExistingFileOrLinkNeverLeaksOrRedirectsTheWrite) {
  put("session.json", "{}");
  // Widens the mode first: a save that kept the existing file's permissions would leave 0644 here.
  fs::permissions(cfg / "session.json", fs::perms(0644));
  state::session::save("ada", 7, clock);
  EXPECT_EQ(state_testing::mode_of(cfg / "session.json"), 0600u);

  auto elsewhere = tmp.write("elsewhere.json", "keep");
  fs::remove(cfg / "session.json");
  fs::create_symlink(elsewhere, cfg / "session.json");
  // Writing through the link would overwrite "keep". The link itself must be replaced by a regular
  // file, and mode_of() uses lstat, so the mode checked is that of the entry in cfg.
  state::session::set_ttl(3);
  EXPECT_EQ(tmp.read("elsewhere.json"), "keep");
  EXPECT_FALSE(fs::is_symlink(cfg / "session.json"));
  EXPECT_EQ(state_testing::mode_of(cfg / "session.json"), 0600u);
}

TEST_F(SessionTest, ValidityAtTheBoundary) {
  // An age equal to the limit, 604800 seconds, already counts as expired: the record is valid only
  // while its age is below it.
  put_record(7 * DAY);
  EXPECT_FALSE(state::session::is_valid(std::nullopt, clock));
  auto expired = state::session::info(clock);
  EXPECT_EQ(expired.status, state::session::Status::expired);
  EXPECT_EQ(expired.remaining, "expired");
  EXPECT_EQ(expired.expires, "now");
  EXPECT_EQ(state::session::get_username(clock), std::nullopt);

  put_record(7 * DAY - 1);
  EXPECT_TRUE(state::session::is_valid(std::nullopt, clock));
  auto valid = state::session::info(clock);
  // One second is left, so both durations read "<1m". The age of 604799 s is 167.9997 hours, which
  // rounds to 168.0 although the record is still valid.
  EXPECT_EQ(valid, (state::session::Info{state::session::Status::valid, "ada", "7", 168.0, "<1m", "<1m"}));
  EXPECT_EQ(state::session::get_username(clock), "ada");
}

TEST_F(SessionTest, TimeToLiveArgument) {
  put_record(2 * DAY);
  EXPECT_TRUE(state::session::is_valid(0, clock));  // 0 means the record's own
  // A positive argument replaces the recorded 7 days in either direction: a record two days old
  // fails a limit of 1 and passes 3.
  EXPECT_FALSE(state::session::is_valid(1, clock));
  EXPECT_TRUE(state::session::is_valid(3, clock));
  put_record(-DAY);  // verified "in the future"
  EXPECT_TRUE(state::session::is_valid(std::nullopt, clock));
  put_record(8 * DAY, std::nullopt);  // no ttl recorded: the default
  EXPECT_FALSE(state::session::is_valid(std::nullopt, clock));
  // Nine days given by the caller admit a record eight days old that the default of 7 has just
  // refused.
  EXPECT_TRUE(state::session::is_valid(9, clock));
}

TEST_F(SessionTest, MissingKeys) {
  // Validity rests on the time alone, so a record without a user name is valid while
  // get_username() has nothing to return.
  put_record(60, 7, std::nullopt);
  EXPECT_TRUE(state::session::is_valid(std::nullopt, clock));
  EXPECT_EQ(state::session::get_username(clock), std::nullopt);
  EXPECT_EQ(state::session::info(clock).username, "?");
  put_record(90 * 60);
  EXPECT_EQ(state::session::info(clock).age_hours, 1.5);
  // 604800 - 5400 leaves 599400 s: 6 days (518400), 22 hours (79200) and 30 minutes (1800).
  EXPECT_EQ(state::session::info(clock).remaining, "6d 22h 30m");
}

// Values of an unexpected type are shown as their JSON text, so 2.0 keeps its fraction and a list
// its brackets. A null user becomes "?", and a ttl_days given as a string falls back to the
// default 7.
TEST_F(SessionTest, HandEditedValuesInWords) {
  struct Row {
    const char* stored;
    const char* username;
    const char* ttl_days;
  } rows[] = {
      {R"({"username": 42, "ttl_days": 7.5})", "42", "7.5"},
      {R"({"username": null, "ttl_days": "3"})", "?", "7"},
      {R"({"username": ["a"], "ttl_days": 2.0})", "[\"a\"]", "2.0"},
  };
  for (const auto& r : rows) {
    put("session.json", r.stored);
    auto words = state::session::info(clock);
    EXPECT_EQ(words.username, r.username) << r.stored;
    EXPECT_EQ(words.ttl_days, r.ttl_days) << r.stored;
  }
}

// Seconds are cut off, not rounded (3599 gives "59m"), and units that are zero are left out, so a
// day and a minute is "1d 1m" with no "0h".
TEST_F(SessionTest, FormatDuration) {
  struct Row {
    double seconds;
    const char* want;
  } rows[] = {{0, "expired"},  {-5, "expired"}, {0.5, "<1m"},   {59, "<1m"},      {60, "1m"},
              {3599, "59m"},   {3600, "1h"},    {3660, "1h 1m"}, {DAY, "1d"},      {DAY + 60, "1d 1m"},
              {7 * DAY - 1, "6d 23h 59m"},      {7 * DAY, "7d"}, {400 * DAY + 3600, "400d 1h"}};
  for (const auto& r : rows) EXPECT_EQ(state::session::detail::fmt_duration(r.seconds), r.want) << r.seconds;
  // No number is beyond it: infinity reads as the largest duration, NaN as none left.
  std::string endless = state::session::detail::fmt_duration(std::numeric_limits<double>::infinity());
  EXPECT_EQ(endless, state::session::detail::fmt_duration(std::numeric_limits<double>::max()));
  // The allowed characters rule out "inf", an exponent and the minus sign an overflowing
  // conversion could produce.
  EXPECT_EQ(endless.find_first_not_of("0123456789dhm "), std::string::npos) << endless;
  EXPECT_EQ(state::session::detail::fmt_duration(std::nan("")), "expired");
}

TEST_F(SessionTest, SetTtlKeepsOtherKeysAndSaveDropsThem) {
  put("session.json", R"({"username": "ada", "extra": true, "verified_at": 1.5, "ttl_days": 7})");
  // set_ttl() edits the stored object, so the unknown key and the key order survive. save() below
  // builds a new one, and "extra" is gone.
  state::session::set_ttl(2);
  EXPECT_EQ(file("session.json"),
            "{\n  \"username\": \"ada\",\n  \"extra\": true,\n  \"verified_at\": 1.5,\n  \"ttl_days\": 2\n}");
  EXPECT_EQ(state::session::get_ttl(), 2);
  // save() takes the length from its caller, so the chosen 2 days carry over only because
  // get_ttl() is read before the file is replaced.
  state::session::save("ada", state::session::get_ttl(), clock);
  EXPECT_EQ(base::json::parse(file("session.json")).dump(),
            R"({"username":"ada","verified_at":1700000000.25,"ttl_days":2})");
}

TEST_F(SessionTest, FollowsTheConfigDirectoryOnEveryCall) {
  state::session::save("one", 7, clock);
  // Switches directories within one process: a path or record cached by the first save() would
  // make the next lookup return "one".
  env.set("TOVRIN_CONFIG_DIR", (tmp / "other").string());
  EXPECT_EQ(state::session::get_username(clock), std::nullopt);
  state::session::save("two", 7, clock);
  EXPECT_NE(tmp.read("other/session.json").find("\"two\""), std::string::npos);
  env.set("TOVRIN_CONFIG_DIR", cfg.string());
  EXPECT_EQ(state::session::get_username(clock), "one");
}

}  // namespace
