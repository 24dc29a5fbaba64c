// Signing in through the built binary against the fake Kaggle: whoami, a bare auth, logout,
// and the access token Kaggle's settings page gives, alone.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "base/file.h"
#include "base/json.h"
#include "base/text.h"
#include "e2e/samples.h"
#include "e2e/shell_prompt.h"
#include "support/env_guard.h"
#include "support/fake_kaggle.h"
#include "support/left_behind.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using testing_support::FakeKaggle;
using testing_support::ProcessResult;
using testing_support::Reply;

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

// The user's KAGGLE_USERNAME and KAGGLE_KEY come before kaggle.json: the setup saves the pair
// typed and says the variables stay in use, as the next command shows. In the shell the saved
// pair is in use at once, and a second setup there names the user's variables again, never the
// pair the first one set.
TEST_F(SignInE2E, SetupNamesTheUsersVariablesThatAreReadBeforeThePairItSaves) {
  kaggle.add_account("alice", "al1ce-key-0000");
  kaggle.add_account("bob", "b0b-key-0000");
  auto env = testing_support::private_home_env(home.path(), kaggle.env("alice"));
  env["KAGGLE_API_TOKEN"] = std::nullopt;
  const std::string warning = "Credentials in  KAGGLE_USERNAME and KAGGLE_KEY  are read first and stay in use — "
                              "remove them to use the new ones.";
  auto warnings = [&warning](const testing_support::PtySession& s) {
    std::size_t found = 0;
    for (auto at = s.output().find(warning); at != std::string::npos; at = s.output().find(warning, at + 1)) ++found;
    return found;
  };
  // The questions of an earlier setup stay on the screen: wait for this setup's own, the
  // `setups`-th of the session.
  auto setup = [](testing_support::PtySession& s, std::size_t setups, const std::string& user,
                  const std::string& key) {
    auto shown = [&s](const std::string& text, std::size_t times) {
      return [&s, text, times](const testing_support::VirtualScreen&) {
        std::size_t found = 0;
        for (auto at = s.output().find(text); at != std::string::npos; at = s.output().find(text, at + 1)) ++found;
        return found >= times;
      };
    };
    ASSERT_TRUE(s.wait_until(shown("Kaggle username", setups), "the user name question"));
    s.send_line(user);
    ASSERT_TRUE(s.wait_until(shown("Kaggle API key", setups), "the API key question"));
    s.send_line(key);
    ASSERT_TRUE(s.wait_for("Authenticated as  " + user));
  };

  auto once = e2e::open_tovrin(home, {"auth", "--setup"}, {.columns = 200, .rows = 40}, env);
  setup(*once, 1, FakeKaggle::DEFAULT_USER, FakeKaggle::DEFAULT_KEY);
  EXPECT_EQ(once->wait_exit(), 0);
  EXPECT_EQ(warnings(*once), 1u) << once->output();
  ProcessResult next = testing_support::run_tovrin({"whoami"}, {.env = env});
  EXPECT_EQ(next.out, "✓  Logged in as: alice\n") << next.err;
  EXPECT_EQ(base::json::parse(home.read(".kaggle/kaggle.json")),
            base::Json({{"username", "tester"}, {"key", FakeKaggle::DEFAULT_KEY}}));

  auto shell = e2e::open_tovrin(home, {}, {.columns = 200, .rows = 40}, env);
  ASSERT_TRUE(e2e::wait_empty_prompt(*shell));
  std::size_t setups = 0;
  for (const auto& [user, key] : {std::pair{"bob", "b0b-key-0000"}, std::pair{"tester", FakeKaggle::DEFAULT_KEY}}) {
    SCOPED_TRACE(user);
    const std::size_t before = warnings(*shell);
    shell->send_line("auth --setup");
    setup(*shell, ++setups, user, key);
    ASSERT_TRUE(e2e::wait_empty_prompt(*shell));
    EXPECT_EQ(warnings(*shell), before + 1) << shell->output();
    shell->send_line("whoami");  // the pair just saved, in use for the rest of the session
    EXPECT_TRUE(shell->wait_for("Logged in as: " + std::string(user)));
    ASSERT_TRUE(e2e::wait_empty_prompt(*shell));
  }
  shell->send_line("exit");
  EXPECT_EQ(shell->wait_exit(), 0);
  EXPECT_EQ(testing_support::run_tovrin({"whoami"}, {.env = env}).out, "✓  Logged in as: alice\n");
}

// ---- the access token ------------------------------------------------------------------------

const std::string TOKEN = "KGAT_s3cr3t0123456789abcdef012345";

class TokenE2E : public SignInE2E {
 protected:
  void SetUp() override {
    kaggle.add_access_token("tokenuser", TOKEN);
    home.write("proj/kernel-metadata.json", e2e::notebook_metadata("tokenuser/my-notebook", "My Notebook", "analysis.ipynb"));
    home.write("proj/analysis.ipynb", e2e::NOTEBOOK);
  }
  // The fake's variables with no pair: the token goes where `credentials` puts it.
  std::map<std::string, std::optional<std::string>> token_env(
      const std::map<std::string, std::optional<std::string>>& credentials) const {
    auto env = testing_support::private_home_env(home.path(), kaggle.env());
    env["KAGGLE_USERNAME"] = std::nullopt;
    env["KAGGLE_KEY"] = std::nullopt;
    env["COLUMNS"] = "100";
    for (const auto& [name, value] : credentials) env[name] = value;
    return env;
  }
  // Every file below home holding the token, but `keep`.
  std::vector<std::string> files_holding_token(const std::filesystem::path& keep = {}) const {
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::recursive_directory_iterator(home.path())) {
      if (e.is_regular_file() && e.path() != keep && base::file::read(e.path()).find(TOKEN) != std::string::npos) {
        found.push_back(e.path().string());
      }
    }
    return found;
  }
};

// whoami, quota and execute (push, live log, outputs) with nothing but the token, from the
// variable or from Kaggle's access-token file: Bearer on every request to the API host, the
// user Kaggle's introspection names, and the token nowhere else.
TEST_F(TokenE2E, WhoamiQuotaAndExecuteWorkWithTheTokenAlone) {
  const auto token_file = home / ".kaggle/access_token";
  struct Row {
    const char* name;
    std::map<std::string, std::optional<std::string>> credentials;
    bool file;
  } rows[] = {
      {"KAGGLE_API_TOKEN", {{"KAGGLE_API_TOKEN", TOKEN}}, false},
      {"the access-token file", {{"KAGGLE_API_TOKEN", std::nullopt}}, true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    std::filesystem::remove_all(home / "config");
    std::filesystem::remove_all(home / "data");
    std::filesystem::remove_all(home / ".kaggle");
    if (r.file) home.write(".kaggle/access_token", TOKEN + "\n");
    if (r.file) std::filesystem::permissions(token_file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    kaggle.add_kernel({.ref = "tokenuser/my-notebook",
                       .states = {"RUNNING", "COMPLETE"},
                       .log_events = {e2e::event("epoch 1\n")},
                       .outputs = {{.name = "result.txt", .bytes = "42"}}});
    const std::size_t seen = kaggle.requests().size();
    auto env = token_env(r.credentials);
    ProcessResult asked = testing_support::run_tovrin({"--json", "whoami"}, {.env = env});
    ProcessResult cached = testing_support::run_tovrin({"whoami"}, {.env = env});
    ProcessResult quota = testing_support::run_tovrin({"quota"}, {.env = env});
    ProcessResult run = testing_support::run_tovrin({"execute", "--timeout", "10", "--interval", "1"},
                                                    {.env = env, .cwd = home / "proj", .timeout_seconds = 90});
    EXPECT_EQ(asked.status, 0) << asked.err;
    EXPECT_EQ(base::json::parse(asked.out)["data"], base::Json({{"username", "tokenuser"}, {"source", "kaggle"}}));
    EXPECT_EQ(cached.out, "✓  Logged in as: tokenuser  (cached session)\n");
    EXPECT_EQ(quota.status, 0) << quota.err;
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    for (const char* part : {"epoch 1\n", "Execution complete!", "result.txt"}) {
      EXPECT_TRUE(e2e::has(run.out, part)) << part << "\n" << run.out;
    }
    EXPECT_EQ(base::file::read(home / "data/outputs/tokenuser_my-notebook/result.txt"), "42");
    EXPECT_EQ(kaggle.kernel("tokenuser/my-notebook")->version, 2);  // the push was the token user's

    for (const auto& p : {asked, cached, quota, run}) EXPECT_EQ((p.out + p.err).find("s3cr3t"), std::string::npos);
    EXPECT_EQ(files_holding_token(r.file ? token_file : std::filesystem::path()), std::vector<std::string>{});
    auto requests = kaggle.requests();
    ASSERT_GT(requests.size(), seen + 6);
    std::size_t introspected = 0;
    for (std::size_t i = seen; i < requests.size(); ++i) {
      const auto& q = requests[i];
      const bool storage = q.path.rfind("/storage/", 0) == 0;
      EXPECT_EQ(q.bearer(), storage ? std::nullopt : std::optional(TOKEN)) << q.target;
      EXPECT_EQ(q.basic_user(), std::nullopt) << q.target;
      EXPECT_EQ(q.target.find("s3cr3t"), std::string::npos) << q.target;
      if (q.rpc == "IntrospectToken") {
        ++introspected;
        EXPECT_EQ(q.json(), base::Json({{"token", TOKEN}}));
      } else {
        EXPECT_EQ(q.body.find("s3cr3t"), std::string::npos) << q.target;
      }
      for (const auto& [name, value] : q.headers) {
        if (name != "authorization") {
          EXPECT_EQ(value.find("s3cr3t"), std::string::npos) << name;
        }
      }
    }
    EXPECT_EQ(introspected, 1u);  // the first sign-in; the record vouched for the token afterwards
  }
}

// Where the token is found decides nothing but the advice's second line: a token Kaggle does
// not take is a refused sign-in that names both of today's credentials; a token found as a
// key is sent as a token, under the user Kaggle names.
TEST_F(TokenE2E, ATokenIsATokenWhereverItIsFoundAndARefusedOneNamesBothChoices) {
  const std::string advice =
      "    Get a fresh token at: https://www.kaggle.com/settings → API Tokens → Generate New Token\n"
      "    Or a kaggle.json at: https://www.kaggle.com/settings → Legacy API Credentials → Create Legacy API Key\n"
      "    Then run: tovrin auth --setup\n";
  struct Row {
    const char* name;
    std::map<std::string, std::optional<std::string>> credentials;
    std::string kaggle_json;  ///< in <home>/kaggle, when not empty
    int status;
    std::string out;
    std::string err;
  } rows[] = {
      {"KAGGLE_KEY holding the token, beside another user name",
       {{"KAGGLE_USERNAME", "tester"}, {"KAGGLE_KEY", TOKEN}}, "", 0, "✓  Logged in as: tokenuser\n", ""},
      {"kaggle.json holding the token as its key", {{"KAGGLE_CONFIG_DIR", (home / "kaggle").string()}},
       R"({"username": "tester", "key": ")" + TOKEN + "\"}", 0, "✓  Logged in as: tokenuser\n", ""},
      {"an unknown token in KAGGLE_API_TOKEN", {{"KAGGLE_API_TOKEN", "KGAT_s3cr3t_unknown"}}, "", 1, "",
       "❌  Kaggle auth failed: The access token is not active\n    Access token from: KAGGLE_API_TOKEN\n" + advice},
      {"an unknown token in KAGGLE_KEY", {{"KAGGLE_KEY", "KGAT_s3cr3t_unknown"}}, "", 1, "",
       "❌  Kaggle auth failed: The access token is not active\n    Access token from: KAGGLE_KEY\n" + advice},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    std::filesystem::remove_all(home / "config");
    std::filesystem::remove_all(home / "kaggle");
    if (!r.kaggle_json.empty()) {
      std::filesystem::permissions(home.write("kaggle/kaggle.json", r.kaggle_json),
                                   std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
    ProcessResult result = testing_support::run_tovrin({"whoami"}, {.env = token_env(r.credentials)});
    EXPECT_EQ(result.status, r.status);
    EXPECT_EQ(result.out, r.out);
    EXPECT_EQ(result.err, r.err);
    EXPECT_EQ(files_holding_token(home / "kaggle/kaggle.json"), std::vector<std::string>{});
  }
  for (const auto& q : kaggle.requests()) {
    EXPECT_EQ(q.has_authorization(), q.bearer().has_value()) << q.target;  // never the token as a Basic key
  }
}

// KAGGLE_API_TOKEN is a file's path when something is there under its stripped text, else the
// token; a value that is neither never leaves as a token, and is never quoted. A token source
// that cannot be read is named in the refusal's second line.
TEST_F(TokenE2E, WhereATokenCannotBeReadTheRefusalNamesItsSourceAndNothingIsSent) {
  const std::string advice =
      "    Get a fresh token at: https://www.kaggle.com/settings → API Tokens → Generate New Token\n"
      "    Or a kaggle.json at: https://www.kaggle.com/settings → Legacy API Credentials → Create Legacy API Key\n"
      "    Then run: tovrin auth --setup\n";
  const std::string no_file =
      "❌  Nothing is at the path in KAGGLE_API_TOKEN, and it is no access token (those begin with KGAT_ and hold no "
      "/): nothing was sent to Kaggle.\n";
  const std::string token_file = (home / ".kaggle/access_token").string();
  const std::string unreadable = "❌  Kaggle auth failed: Cannot read " + token_file +
                                 ": not a regular file\n    Credentials file: " + token_file + "\n" + advice;
  std::filesystem::permissions(home.write("tok", TOKEN + "\n"),
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  struct Row {
    const char* name;
    std::string variable;                ///< KAGGLE_API_TOKEN, when not empty
    std::function<void()> token_file;    ///< puts something at ~/.kaggle/access_token
    int status;
    std::string out;
    std::string err;
    std::size_t requests;
  } rows[] = {
      {"the path of a file, with a blank after it", (home / "tok").string() + " ", {}, 0, "✓  Logged in as: tokenuser\n",
       "", 1},
      {"the path of a file that is not there", (home / "missing-file").string(), {}, 1, "", no_file, 0},
      {"a legacy key", FakeKaggle::DEFAULT_KEY, {}, 1, "", no_file, 0},
      {"a token with a slash in it", "KGAT_s3cr3t/part", {}, 1, "", no_file, 0},
      {"a token with a letter outside ASCII", "KGAT_s3cr3t\xc3\xa9", {}, 1, "",
       "❌  Kaggle auth failed: KAGGLE_API_TOKEN does not hold an access token\n    Access token from: KAGGLE_API_TOKEN\n" +
           advice, 0},
      {"a token file that starts with a byte-order mark", "", [&] { home.write(".kaggle/access_token", "\xef\xbb\xbf" + TOKEN); },
       1, "", "❌  Kaggle auth failed: " + token_file + " does not hold an access token\n    Credentials file: " + token_file +
           "\n" + advice, 0},
      {"a folder where the token file goes", "", [&] { std::filesystem::create_directories(home / ".kaggle/access_token"); },
       1, "", unreadable, 0},
      {"a FIFO where the token file goes", "",
       [&] {
         std::filesystem::create_directories(home / ".kaggle");
         ::mkfifo(token_file.c_str(), 0600);
       },
       1, "", unreadable, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    std::filesystem::remove_all(home / "config");
    std::filesystem::remove_all(home / ".kaggle");
    if (r.token_file) r.token_file();
    const std::size_t before = kaggle.requests().size();
    auto env = token_env({{"KAGGLE_API_TOKEN", r.variable.empty() ? std::nullopt : std::optional(r.variable)},
                          {"KAGGLE_USERNAME", "tester"}, {"KAGGLE_KEY", FakeKaggle::DEFAULT_KEY}});
    env["COLUMNS"] = "300";
    ProcessResult result = testing_support::run_tovrin({"whoami"}, {.env = env});
    EXPECT_EQ(result.status, r.status);
    EXPECT_EQ(result.out, r.out);
    EXPECT_EQ(result.err, r.err);
    EXPECT_EQ(kaggle.requests().size() - before, r.requests);
    for (const char* secret : {"s3cr3t", FakeKaggle::DEFAULT_KEY}) {
      EXPECT_FALSE(e2e::has(result.out + result.err, secret)) << secret;
    }
    if (r.status == 0) {
      EXPECT_EQ(kaggle.requests().back().json(), base::Json({{"token", TOKEN}}));
    }
  }
}

// A token Kaggle does not take, from KAGGLE_API_TOKEN or an access-token file, gives way to the
// legacy pair behind it, as in Kaggle's client, with one warning that names where it came from;
// when nothing signs in, the refusal names the credentials refused last.
TEST_F(TokenE2E, ARefusedTokenGivesWayToTheLegacyPairBehindIt) {
  const std::string token_file = (home / ".kaggle/access_token").string();
  const std::string kaggle_json = (home / "kaggle/kaggle.json").string();
  std::filesystem::permissions(
      home.write("kaggle/kaggle.json", base::json::pretty(base::Json({{"username", "tester"}, {"key", FakeKaggle::DEFAULT_KEY}}))),
      std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  const std::string stale = "KGAT_s3cr3t_revoked";
  auto warning = [](const std::string& from, const std::string& to) {
    return "⚠  Kaggle refused the access token from " + from + "; signing in with " + to +
           " instead. Renew or remove that token.\n";
  };
  using Env = std::map<std::string, std::optional<std::string>>;
  struct Row {
    const char* name;
    Env credentials;
    bool stale_file;                ///< the stale token in ~/.kaggle/access_token
    std::optional<Reply> introspection;  ///< in place of Kaggle's "not active"
    int status;
    std::string out;
    std::string err_start;          ///< the whole of standard error, or its start when refused
    std::optional<std::string> basic_user;  ///< who the last request signed in as, with a pair
  } rows[] = {
      {"a stale token file before kaggle.json", {{"KAGGLE_CONFIG_DIR", (home / "kaggle").string()}}, true, {}, 0,
       warning(token_file, kaggle_json) + "✓  Logged in as: tester\n", "", "tester"},
      {"a stale KAGGLE_API_TOKEN before the variables' pair",
       {{"KAGGLE_API_TOKEN", stale}, {"KAGGLE_USERNAME", "tester"}, {"KAGGLE_KEY", FakeKaggle::DEFAULT_KEY}}, false, {},
       0, warning("KAGGLE_API_TOKEN", "KAGGLE_USERNAME and KAGGLE_KEY") + "✓  Logged in as: tester\n", "", "tester"},
      {"an introspection refused with 401", {{"KAGGLE_CONFIG_DIR", (home / "kaggle").string()}}, true,
       Reply::error(401, "Unauthenticated"), 0, warning(token_file, kaggle_json) + "✓  Logged in as: tester\n", "",
       "tester"},
      {"a stale token with no pair behind it", {{"KAGGLE_CONFIG_DIR", (home / "none").string()}}, true, {}, 1, "",
       "❌  Kaggle auth failed: The access token is not active\n    Credentials file: " + token_file + "\n", {}},
      {"a stale token before a refused pair",
       {{"KAGGLE_API_TOKEN", stale}, {"KAGGLE_USERNAME", "tester"}, {"KAGGLE_KEY", "0000wrong0000wrong0000wrong00000"}},
       false, {}, 1, warning("KAGGLE_API_TOKEN", "KAGGLE_USERNAME and KAGGLE_KEY"),
       "❌  Kaggle auth failed: 401 Unauthorized: Unauthenticated\n    Credentials from: KAGGLE_USERNAME and KAGGLE_KEY\n",
       "tester"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    std::filesystem::remove_all(home / "config");
    std::filesystem::remove_all(home / ".kaggle");
    if (r.stale_file) {
      std::filesystem::permissions(home.write(".kaggle/access_token", stale),
                                   std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
    if (r.introspection) kaggle.script("IntrospectToken", *r.introspection);
    auto env = token_env(r.credentials);
    env["COLUMNS"] = "300";
    const std::size_t before = kaggle.requests().size();
    ProcessResult result = testing_support::run_tovrin({"whoami"}, {.env = env});
    EXPECT_EQ(result.status, r.status);
    EXPECT_EQ(result.out, r.out);
    if (r.status == 0) {
      EXPECT_EQ(result.err, "");
    } else {
      EXPECT_EQ(result.err.substr(0, r.err_start.size()), r.err_start) << result.err;
    }
    auto requests = kaggle.requests();
    ASSERT_GT(requests.size(), before);
    EXPECT_EQ(requests[before].rpc, "IntrospectToken");
    EXPECT_EQ(requests.back().basic_user(), r.basic_user);
    EXPECT_FALSE(e2e::has(result.out + result.err, "s3cr3t"));
  }
}

// KAGGLE_API_TOKEN holding a token that is also the name of a file in the current folder: the
// file is read, as in Kaggle's client, and every line that names it (the refusal's place, the
// warning of a token given way, of a file others can read, of one holding no token) hides the
// token its name is.
TEST_F(TokenE2E, AFileNamedByATokenIsNeverNamedInTheClear) {
  const std::string name = "KGAT_0a1b2c3d4e5f6a7b8c9d0e1f2a3b4c5d";
  const std::string advice =
      "    Get a fresh token at: https://www.kaggle.com/settings → API Tokens → Generate New Token\n"
      "    Or a kaggle.json at: https://www.kaggle.com/settings → Legacy API Credentials → Create Legacy API Key\n"
      "    Then run: tovrin auth --setup\n";
  const std::string readable =
      "Warning: Your Kaggle access token is readable by other users on this system! To fix this, you can run "
      "'chmod 600 ***'\n";
  using Env = std::map<std::string, std::optional<std::string>>;
  struct Row {
    const char* name;
    std::string file;  ///< what the file holds
    Env credentials;
    int status;
    std::string out;
    std::string err;
  } rows[] = {
      {"a refused token, nothing behind it", "KGAT_s3cr3t_revoked", {}, 1, "",
       readable + "❌  Kaggle auth failed: The access token is not active\n    Credentials file: ***\n" + advice},
      {"a refused token before the variables' pair", "KGAT_s3cr3t_revoked",
       {{"KAGGLE_USERNAME", "tester"}, {"KAGGLE_KEY", FakeKaggle::DEFAULT_KEY}}, 0,
       "⚠  Kaggle refused the access token from ***; signing in with KAGGLE_USERNAME and KAGGLE_KEY instead. Renew "
       "or remove that token.\n✓  Logged in as: tester\n",
       readable},
      {"no token in the file", "s3cr3t\x01", {}, 1, "",
       "❌  Kaggle auth failed: *** does not hold an access token\n    Credentials file: ***\n" + advice},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    std::filesystem::remove_all(home / "config");
    std::filesystem::permissions(home.write(name, r.file), std::filesystem::perms(0644));
    Env credentials = r.credentials;
    credentials["KAGGLE_API_TOKEN"] = name;
    auto env = token_env(credentials);
    env["COLUMNS"] = "300";
    ProcessResult result = testing_support::run_tovrin({"whoami"}, {.env = env, .cwd = home.path()});
    EXPECT_EQ(result.status, r.status);
    EXPECT_EQ(result.out, r.out);
    EXPECT_EQ(result.err, r.err);
    EXPECT_FALSE(e2e::has(result.out + result.err, "0a1b2c3d")) << result.out << result.err;
  }
}

// Credentials Kaggle stops taking while a run is followed: the refusal that ends the command
// names where they came from, whatever the source, on a terminal's stream and under --json alike.
TEST_F(TokenE2E, ARefusalInTheMiddleOfARunNamesWhereTheCredentialsCameFrom) {
  const std::string token_file = (home / ".kaggle/access_token").string();
  home.write("kaggle/kaggle.json", base::json::pretty(base::Json({{"username", "tester"}, {"key", FakeKaggle::DEFAULT_KEY}})));
  std::filesystem::permissions(home / "kaggle/kaggle.json",
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  kaggle.add_kernel({.ref = "tester/long-run", .states = {"RUNNING"}});
  kaggle.add_kernel({.ref = "tokenuser/long-run", .states = {"RUNNING"}});
  const std::vector<std::string> tester_watch = {"watch", "tester/long-run", "--interval", "1"};
  const std::vector<std::string> token_watch = {"watch", "tokenuser/long-run", "--interval", "1"};
  using Env = std::map<std::string, std::optional<std::string>>;
  struct Row {
    const char* name;
    std::vector<std::string> args;
    Env credentials;
    bool token_file;  ///< the token in ~/.kaggle/access_token
    std::string place;  ///< the refusal's second line
  } rows[] = {
      {"the pair in the environment", tester_watch,
       {{"KAGGLE_USERNAME", "tester"}, {"KAGGLE_KEY", FakeKaggle::DEFAULT_KEY}}, false,
       "Credentials from: KAGGLE_USERNAME and KAGGLE_KEY"},
      {"the pair in the environment, under --json", {"--json", "watch", "tester/long-run", "--interval", "1"},
       {{"KAGGLE_USERNAME", "tester"}, {"KAGGLE_KEY", FakeKaggle::DEFAULT_KEY}}, false,
       "Credentials from: KAGGLE_USERNAME and KAGGLE_KEY"},
      {"a token in KAGGLE_KEY", token_watch, {{"KAGGLE_KEY", TOKEN}}, false, "Access token from: KAGGLE_KEY"},
      {"a token in KAGGLE_API_TOKEN", token_watch, {{"KAGGLE_API_TOKEN", TOKEN}}, false,
       "Access token from: KAGGLE_API_TOKEN"},
      {"the access-token file", token_watch, {}, true, "Credentials file: " + token_file},
      {"kaggle.json", tester_watch, {{"KAGGLE_CONFIG_DIR", (home / "kaggle").string()}}, false,
       "Credentials file: " + (home / "kaggle/kaggle.json").string()},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    std::filesystem::remove_all(home / "config");
    std::filesystem::remove_all(home / ".kaggle");
    if (r.token_file) {
      std::filesystem::permissions(home.write(".kaggle/access_token", TOKEN),
                                   std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
    // Refused before and after the fresh sign-in, which Kaggle itself still takes.
    kaggle.script("GetKernelSessionStatus", Reply::error(401, "Unauthenticated"), 2);
    auto env = token_env(r.credentials);
    env["COLUMNS"] = "300";
    ProcessResult result = testing_support::run_tovrin(r.args, {.env = env});
    EXPECT_EQ(result.status, 1) << result.out << result.err;
    EXPECT_TRUE(e2e::has(result.err, "❌  Kaggle auth failed: 401 Unauthorized: Unauthenticated\n    " + r.place + "\n"))
        << result.err;
    EXPECT_FALSE(e2e::has(result.out + result.err, "s3cr3t"));
  }
}

// Kaggle refusing the credentials in use on a later call of any command, though they signed in:
// the command ends with the refusal that names where they came from, never a bare HTTPError or
// a log that could not be fetched.
TEST_F(TokenE2E, ARefusalOnALaterCallOfAnyCommandNamesWhereTheCredentialsCameFrom) {
  kaggle.add_kernel({.ref = "tester/done", .outputs = {{.name = "out.txt", .bytes = "x"}}});
  kaggle.add_dataset({.ref = "tester/data"});
  using Env = std::map<std::string, std::optional<std::string>>;
  const Env pair = {{"KAGGLE_USERNAME", "tester"}, {"KAGGLE_KEY", FakeKaggle::DEFAULT_KEY}};
  const Env token = {{"KAGGLE_API_TOKEN", TOKEN}};
  struct Row {
    std::vector<std::string> args;
    std::vector<std::string> calls;  ///< the calls Kaggle refuses
  } rows[] = {
      {{"status", "tester/done"}, {"GetKernelSessionStatus"}},
      {{"--json", "status", "tester/done"}, {"GetKernelSessionStatus"}},
      {{"notebooks"}, {"ListKernels"}},
      {{"pull", "tester/done"}, {"ListKernelSessionOutput"}},
      {{"logs", "tester/done"}, {"/v1/kernels/logs/", "ListKernelSessionOutput"}},
      {{"dataset", "list"}, {"ListDatasets"}},
      {{"dataset", "files", "tester/data"}, {"ListDatasetFiles"}},
      {{"dataset", "status", "tester/data"}, {"GetDatasetStatus"}},
      {{"--json", "dataset", "pull", "tester/data"}, {"GetDataset"}},
  };
  for (const auto& [credentials, place] : {std::pair{pair, "Credentials from: KAGGLE_USERNAME and KAGGLE_KEY"},
                                           std::pair{token, "Access token from: KAGGLE_API_TOKEN"}}) {
    for (const auto& r : rows) {
      SCOPED_TRACE(base::text::join(r.args, " ") + ", " + place);
      std::filesystem::remove_all(home / "config");
      for (const auto& call : r.calls) {
        kaggle.script(call, Reply::error(401, "Unauthenticated"), 2);  // before and after a fresh sign-in
      }
      auto env = token_env(credentials);
      env["COLUMNS"] = "300";
      ProcessResult result = testing_support::run_tovrin(r.args, {.env = env, .cwd = home.path()});
      kaggle.forget_scripts();  // a call made once is not repeated, nor one the command did without
      EXPECT_EQ(result.status, 1) << result.out << result.err;
      EXPECT_TRUE(e2e::has(result.err, "❌  Kaggle auth failed: 401 Unauthorized: Unauthenticated\n    " +
                                           std::string(place) + "\n"))
          << result.err;
      EXPECT_FALSE(e2e::has(result.out + result.err, "HTTPError")) << result.out << result.err;
    }
  }
}

// Kaggle, or a proxy before it, quoting the credentials in use back in what it answers: at the
// sign-in and on later calls, on every stream and in JSON, they are hidden before anything shows.
TEST_F(TokenE2E, CredentialsKaggleQuotesBackAreHiddenInEveryOutput) {
  kaggle.echo_credentials();
  kaggle.add_kernel({.ref = "tokenuser/failed-run", .states = {"ERROR"}, .failure_message = "Token " + TOKEN + " lacks rights"});
  using Env = std::map<std::string, std::optional<std::string>>;
  const Env token = {{"KAGGLE_API_TOKEN", TOKEN}};
  const Env wrong_pair = {{"KAGGLE_USERNAME", "tester"}, {"KAGGLE_KEY", "0000wrong0000wrong0000wrong00000"}};
  struct Row {
    const char* name;
    std::vector<std::string> args;
    Env credentials;
    std::function<void()> script;
    int status;
  } rows[] = {
      {"a refused key at sign-in", {"--json", "whoami"}, wrong_pair, [] {}, 1},
      {"a refused token at sign-in", {"whoami"}, token,
       [&] { kaggle.script("IntrospectToken", Reply::error(403, "Invalid token " + TOKEN)); }, 1},
      {"a later call's error", {"--json", "quota"}, token,
       [&] { kaggle.script("GetAcceleratorQuotaStatistics", Reply::error(500, "Internal error")); }, 1},
      {"a run's failure message", {"--json", "status", "tokenuser/failed-run"}, token, [] {}, 0},
      {"the same, for a person", {"status", "tokenuser/failed-run"}, token, [] {}, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    std::filesystem::remove_all(home / "config");
    r.script();
    auto env = token_env(r.credentials);
    env["COLUMNS"] = "300";
    ProcessResult result = testing_support::run_tovrin(r.args, {.env = env});
    const std::string all = result.out + result.err;
    EXPECT_EQ(result.status, r.status) << all;
    EXPECT_TRUE(e2e::has(all, "***")) << all;  // something was quoted, and hidden
    for (const std::string& secret : {std::string("s3cr3t"), std::string("0000wrong"), std::string("dGVzdGVyOjAwMDB3cm9uZ")}) {
      EXPECT_FALSE(e2e::has(all, secret)) << secret << "\n" << all;
    }
  }
}

// The token pasted at the user-name question, an easy slip since its own question comes second:
// it is not taken as a user name, nor repeated anywhere after the terminal echoed it; the
// question is asked again.
TEST_F(TokenE2E, ATokenPastedAsTheUserNameIsAskedAgainAndNeverRepeated) {
  const std::string token = "KGAT_5ec7e70123456789abcdef0123456789";  // the shape Kaggle issues
  kaggle.add_access_token("tokenuser", token);
  auto s = e2e::open_tovrin(home, {"auth", "--setup"}, {.columns = 200, .rows = 40},
                            {{"HOME", home.path().string()}, {"KAGGLE_API_ENDPOINT", kaggle.url()}});
  auto shown = [&s](const std::string& text, std::size_t times) {
    return [&s, text, times](const testing_support::VirtualScreen&) {
      std::size_t found = 0;
      for (auto at = s->output().find(text); at != std::string::npos; at = s->output().find(text, at + 1)) ++found;
      return found >= times;
    };
  };
  ASSERT_TRUE(s->wait_for("Kaggle username"));
  s->send_line(token);
  EXPECT_TRUE(s->wait_for("That looks like an access token, not a username: paste it at the API key question, where it is hidden."));
  ASSERT_TRUE(s->wait_until(shown("Kaggle username", 2), "the question asked again"));
  s->send_line("tokenuser");
  ASSERT_TRUE(s->wait_for("Kaggle API key"));
  s->send_line(token);
  EXPECT_TRUE(s->wait_for("Authenticated as  tokenuser"));
  EXPECT_EQ(s->wait_exit(), 0);

  const std::string& out = s->output();
  const std::size_t echoed = out.find(token);
  ASSERT_NE(echoed, std::string::npos);  // the terminal's own echo of the typing
  EXPECT_EQ(out.find(token, echoed + 1), std::string::npos) << out;
  EXPECT_EQ(base::file::read(home / ".kaggle/access_token"), token);
}

// A write of the access token killed midway: the next start removes its temp, and leaves one
// it never made.
TEST_F(TokenE2E, AKilledWriteOfTheAccessTokenIsSweptAtTheNextStart) {
  testing_support::EnvGuard env;
  env.set("TOVRIN_CONFIG_DIR", (home / "config").string());
  const auto look_alike = home.write(".kaggle/access_token.0123456789.tmp", "mine");
  const auto killed = testing_support::killed_write_temp(home / ".kaggle/access_token");
  ProcessResult r = testing_support::run_tovrin({"--version"}, {.env = token_env({})});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(std::filesystem::exists(killed));
  EXPECT_EQ(base::file::read(look_alike), "mine");
}

}  // namespace
