// Signing in through the built binary against the fake Kaggle: whoami, a bare auth, logout.
#include <gtest/gtest.h>

#include "base/json.h"
#include "support/fake_kaggle.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using testing_support::FakeKaggle;
using testing_support::ProcessResult;

class SignInE2E : public ::testing::Test {
 protected:
  ProcessResult tovrin(const std::vector<std::string>& args) {
    return testing_support::run_tovrin(args, {.env = testing_support::private_home_env(home.path(), kaggle.env())});
  }
  testing_support::TempDir home;
  FakeKaggle kaggle;
};

TEST_F(SignInE2E, WhoamiAuthAndLogout) {
  ProcessResult first = tovrin({"--json", "whoami"});
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(base::json::parse(first.out)["data"],
            base::Json({{"username", FakeKaggle::DEFAULT_USER}, {"source", "kaggle"}}));

  ProcessResult cached = tovrin({"whoami"});
  EXPECT_EQ(cached.status, 0);
  EXPECT_NE(cached.out.find("Logged in as: tester  (cached session)"), std::string::npos) << cached.out;

  ProcessResult auth = tovrin({"auth"});
  EXPECT_EQ(auth.status, 0);
  EXPECT_NE(auth.out.find("Logged in as  tester"), std::string::npos) << auth.out;
  EXPECT_EQ(kaggle.count("GetAcceleratorQuotaStatistics"), 1u);  // only the first sign-in asked

  ProcessResult logout = tovrin({"auth", "--logout"});
  EXPECT_EQ(logout.status, 0);
  EXPECT_NE(logout.out.find("Session cleared"), std::string::npos) << logout.out;

  ProcessResult again = tovrin({"--json", "whoami"});
  EXPECT_EQ(base::json::parse(again.out)["data"]["source"], "kaggle");
  for (const auto& r : {first, cached, auth, logout, again}) {
    EXPECT_EQ((r.out + r.err).find(FakeKaggle::DEFAULT_KEY), std::string::npos);
  }
}

// Kaggle accepts the key but the configuration folder cannot be made: each command still signs
// in and goes on, with one warning where its human text goes and no advice about tokens.
TEST_F(SignInE2E, ASignInThatCannotBeSavedGoesOnWithOneWarning) {
  home.write("not-a-folder", "mine");
  const auto config = home.path() / "not-a-folder" / "config";
  const std::string warning = "⚠  Could not save the sign-in to " + (config / "session.json").string() + ": File exists\n";
  auto env = testing_support::private_home_env(home.path(), kaggle.env());
  env["TOVRIN_CONFIG_DIR"] = config.string();
  env["COLUMNS"] = "300";

  ProcessResult json = testing_support::run_tovrin({"--json", "whoami"}, {.env = env});
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(base::json::parse(json.out)["data"],
            base::Json({{"username", FakeKaggle::DEFAULT_USER}, {"source", "kaggle"}}));
  EXPECT_EQ(json.err, warning + "✓  Logged in as: tester\n");

  ProcessResult plain = testing_support::run_tovrin({"whoami"}, {.env = env});  // nothing was kept: signs in again
  EXPECT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.out, warning + "✓  Logged in as: tester\n");
  EXPECT_EQ(plain.err, "");
  EXPECT_EQ(kaggle.count("GetAcceleratorQuotaStatistics"), 2u);
  EXPECT_EQ(home.read("not-a-folder"), "mine");
}

// A session for alice, then `whoami` with the credentials of each row: the line it prints, its
// status and what session.json holds afterwards.
TEST_F(SignInE2E, WhoamiTrustsASessionOnlyForTheCredentialsInUse) {
  const std::string alice_key = "a11ce000a11ce000a11ce000a11ce000";
  const std::string bob_key = "b0b00000b0b00000b0b00000b0b00000";
  kaggle.add_account("alice", alice_key);
  kaggle.add_account("bob", bob_key);
  using Env = std::map<std::string, std::optional<std::string>>;
  auto run_whoami = [&](const Env& credentials) {
    auto env = testing_support::private_home_env(home.path(), kaggle.env());
    for (const auto& [name, value] : credentials) env[name] = value;
    return testing_support::run_tovrin({"whoami"}, {.env = env});
  };
  const Env alice = {{"KAGGLE_USERNAME", "alice"}, {"KAGGLE_KEY", alice_key}, {"KAGGLE_CONFIG_DIR", std::nullopt}};
  ASSERT_EQ(run_whoami(alice).status, 0);
  const std::string alice_session = home.read("config/session.json");
  ASSERT_NE(alice_session.find("\"credentials_fingerprint\""), std::string::npos) << alice_session;
  const std::string legacy_session = base::json::pretty(
      base::Json({{"username", "alice"}, {"verified_at", base::json::parse(alice_session)["verified_at"]}, {"ttl_days", 7}}));

  home.write("kaggle-bob/kaggle.json", base::json::pretty(base::Json({{"username", "bob"}, {"key", bob_key}})));
  const std::string no_file = (home / "kaggle-none").string();
  struct Row {
    const char* name;
    Env credentials;
    std::string session;  ///< session.json before the run
    int status;
    std::string out;          ///< all of standard output
    std::string recorded;     ///< the user session.json names afterwards; "" when it is gone
    bool kept;                ///< session.json unchanged
    std::size_t verified;     ///< requests sent to verify credentials
  } rows[] = {
      {"bob's pair", {{"KAGGLE_USERNAME", "bob"}, {"KAGGLE_KEY", bob_key}, {"KAGGLE_CONFIG_DIR", no_file}},
       alice_session, 0, "✓  Logged in as: bob\n", "bob", false, 1},
      {"alice with a wrong key",
       {{"KAGGLE_USERNAME", "alice"}, {"KAGGLE_KEY", "0000wrong0000wrong0000wrong00000"}, {"KAGGLE_CONFIG_DIR", no_file}},
       alice_session, 1, "", "", false, 1},
      {"bob's kaggle.json",
       {{"KAGGLE_USERNAME", std::nullopt}, {"KAGGLE_KEY", std::nullopt}, {"KAGGLE_CONFIG_DIR", (home / "kaggle-bob").string()}},
       alice_session, 0, "✓  Logged in as: bob\n", "bob", false, 1},
      {"alice's pair", alice, alice_session, 0, "✓  Logged in as: alice  (cached session)\n", "alice", true, 0},
      {"no credentials at all",
       {{"KAGGLE_USERNAME", std::nullopt}, {"KAGGLE_KEY", std::nullopt}, {"KAGGLE_CONFIG_DIR", no_file}},
       alice_session, 0, "✓  Logged in as: alice  (cached session)\n", "alice", true, 0},
      {"alice's pair, a session from before fingerprints", alice, legacy_session, 0, "✓  Logged in as: alice\n",
       "alice", false, 1},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    home.write("config/session.json", r.session);
    std::size_t before = kaggle.count("GetAcceleratorQuotaStatistics");
    ProcessResult result = run_whoami(r.credentials);
    EXPECT_EQ(result.status, r.status) << result.err;
    EXPECT_EQ(result.out, r.out);
    EXPECT_EQ(kaggle.count("GetAcceleratorQuotaStatistics") - before, r.verified);
    if (r.status != 0) {
      EXPECT_NE(result.err.find("Kaggle auth failed: 401"), std::string::npos) << result.err;
    }
    const std::string after = home.read("config/session.json");
    if (r.recorded.empty()) {
      EXPECT_FALSE(std::filesystem::exists(home / "config/session.json"));
      continue;
    }
    base::Json record = base::json::parse(after);
    EXPECT_EQ(record["username"], r.recorded);
    EXPECT_EQ(after == r.session, r.kept) << after;
    EXPECT_EQ(record["credentials_fingerprint"].get<std::string>().size(), 64u) << after;
    for (const std::string& key : {alice_key, bob_key}) EXPECT_EQ(after.find(key), std::string::npos) << after;
  }
}

}  // namespace
