// `auth` and `whoami` against the fake Kaggle: which action runs, what is verified before it
// is saved, and what reaches the output.
#include <gtest/gtest.h>

#include "base/file.h"
#include "commands/command_output.h"
#include "service/credentials.h"
#include "service/service_fixture.h"
#include "state/session.h"

namespace {

using base::Json;
using commands_test::Line;
using commands_test::Typed;
using testing_support::FakeKaggle;
using testing_support::Reply;

constexpr const char* VERIFYING_CALL = "GetAcceleratorQuotaStatistics";

class SignIn : public service_test::ServiceTest {
 protected:
  Line line(const std::vector<std::string>& argv, ui::Capture::Options capture = {}) {
    return commands_test::run_line(argv, false, {}, capture);
  }
  // Credentials only in kaggle.json (none yet), in a folder of the test's own.
  std::filesystem::path use_credentials_file() {
    env.unset("KAGGLE_USERNAME");
    env.unset("KAGGLE_KEY");
    env.set("KAGGLE_CONFIG_DIR", (home / "kaggle").string());
    return home / "kaggle" / "kaggle.json";
  }
  static bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
  // Every part is in `text`, each after the one before it.
  static testing::AssertionResult in_order(const std::string& text, const std::vector<std::string>& parts) {
    std::size_t from = 0;
    for (const auto& part : parts) {
      std::size_t at = text.find(part, from);
      if (at == std::string::npos) {
        return testing::AssertionFailure() << "\"" << part << "\" is missing" << (from ? " after what precedes it" : "")
                                           << " in:\n" << text;
      }
      from = at + part.size();
    }
    return testing::AssertionSuccess();
  }
};

TEST_F(SignIn, AuthTakesOnlyTheFirstActionThatApplies) {
  record_session("tester", 5);
  Line logout = line({"auth", "--logout", "--setup"});  // asks nothing: no terminal would be NeedsAnswer
  EXPECT_EQ(logout.status, 0);
  EXPECT_TRUE(has(logout.err + logout.out, "Session cleared — credentials will be re-verified on the next command."));
  EXPECT_EQ(state::session::info().status, state::session::Status::none);

  record_session("tester", 5);
  Line status = line({"auth", "--status", "--session-ttl", "3"});
  EXPECT_EQ(status.status, 0);
  EXPECT_TRUE(has(status.out, "Logged in as  tester")) << status.out;
  EXPECT_TRUE(has(status.out, "(TTL: 5d)")) << status.out;
  EXPECT_EQ(state::session::get_ttl(), 5);
  EXPECT_EQ(kaggle.count(VERIFYING_CALL), 0u);
}

TEST_F(SignIn, SessionLengthWithoutARecordAndTheStatusLines) {
  Line none = line({"auth", "--status"});
  EXPECT_TRUE(has(none.out, "No session on file.  Run  'tovrin auth'  to verify credentials.")) << none.out;

  Line ttl = line({"auth", "--session-ttl", "14"});
  EXPECT_EQ(ttl.status, 0);
  EXPECT_TRUE(has(ttl.out, "Session TTL updated to  14 day(s).")) << ttl.out;
  EXPECT_EQ(state::session::get_ttl(), 14);
  Line expired = line({"auth", "--status"});
  EXPECT_TRUE(has(expired.out, "Session expired for  ?  —  run  'tovrin auth'  to refresh.")) << expired.out;

  EXPECT_EQ(line({"auth", "--session-ttl", "two"}).status, 2);

  // Stored and shown as typed, even past what 32 bits hold.
  Line long_ttl = line({"auth", "--session-ttl", "99999999999"});
  EXPECT_TRUE(has(long_ttl.out, "Session TTL updated to  99999999999 day(s).")) << long_ttl.out;
  EXPECT_EQ(state::session::get_ttl(), 99999999999LL);
  record_session("tester", state::session::get_ttl());
  Line shown = line({"auth", "--status"});
  EXPECT_TRUE(has(shown.out, "(TTL: 99999999999d)")) << shown.out;
}

// Not signed in and nothing to verify: the status points at the setup, the one way to sign in.
TEST_F(SignIn, StatusWithoutCredentialsPointsAtTheSetup) {
  use_credentials_file();
  struct Row {
    const char* name;
    std::function<void()> record;
    std::string out;
  } rows[] = {
      {"no record", [] {}, "⚠  No session on file.  Run  'tovrin auth --setup'  to sign in.\n"},
      {"an expired record", [] { state::session::set_ttl(3); },
       "⚠  Session expired for  ?  —  run  'tovrin auth --setup'  to sign in.\n"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    state::session::clear();
    r.record();
    Line status = line({"auth", "--status"}, {.out = {.width = 300}});
    EXPECT_EQ(status.status, 0);
    EXPECT_EQ(status.out, r.out);
  }
}

TEST_F(SignIn, SetupVerifiesThePairBeforeSavingIt) {
  struct Row {
    const char* name;
    std::vector<std::string> argv;
    std::string typed;
    int status;
    bool saved;
    std::size_t requests;
    int ttl;
    std::string refusal;  ///< the first line of the error, when refused
  } rows[] = {
      {"good_pair", {"auth", "--setup", "--session-ttl", "3"}, "tester\n" + std::string(FakeKaggle::DEFAULT_KEY) + "\n",
       0, true, 1, 3},
      {"zero_ttl_is_default", {"auth", "--setup", "--session-ttl", "0"},
       "  tester  \n" + std::string(FakeKaggle::DEFAULT_KEY) + "\n", 0, true, 1, 7},
      {"refused_key", {"auth", "--setup"}, "tester\nnot-the-key-0000\n", 1, false, 1, 0,
       "❌  Kaggle auth failed: 401 Unauthorized: Unauthenticated\n"
       "    Credentials typed at the setup: nothing was saved\n"},
      {"blank_key", {"auth", "--setup"}, "tester\n   \n", 1, false, 0, 0,
       "A Kaggle username and an API key are both needed — nothing was saved."},
  };
  const std::string earlier = R"({"username": "earlier", "key": "earlier-key"})";
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto file = use_credentials_file();
    std::filesystem::remove(file);
    // A refused setup keeps the credentials that were there.
    if (!r.saved) {
      base::file::make_dirs(file.parent_path());
      base::file::write_atomic(file, earlier);
    }
    state::session::clear();
    std::size_t before = kaggle.count(VERIFYING_CALL);
    Typed typed(r.typed);
    Line l = line(r.argv, typed.terminal());
    std::string all = l.out + l.err;
    EXPECT_EQ(l.status, r.status) << all;
    EXPECT_EQ(kaggle.count(VERIFYING_CALL) - before, r.requests);
    EXPECT_FALSE(has(all, FakeKaggle::DEFAULT_KEY));
    EXPECT_FALSE(has(all, "not-the-key"));
    if (r.saved) {
      EXPECT_EQ(Json::parse(base::file::read(file)), Json({{"username", "tester"}, {"key", FakeKaggle::DEFAULT_KEY}}));
      EXPECT_EQ(state::session::get_username(), "tester");
      EXPECT_TRUE(service::session_counts());  // recorded for the pair just saved
      EXPECT_EQ(state::session::get_ttl(), r.ttl);
      EXPECT_TRUE(in_order(all, {"Verifying with Kaggle…", "Credentials saved → " + file.string(),
                                 "Authenticated as  tester  (session valid for " + std::to_string(r.ttl) + " day(s))"}));
    } else {
      EXPECT_FALSE(has(all, "Credentials saved"));
      EXPECT_EQ(state::session::info().status, state::session::Status::none);
      EXPECT_EQ(base::file::read(file), earlier);
      EXPECT_TRUE(has(l.err, r.refusal)) << l.err;
    }
  }
}

// The setup puts the pair it saved in this process's KAGGLE_USERNAME and KAGGLE_KEY, so that it is
// in use at once, as in the shell: Kaggle refusing it later names kaggle.json, where the user keeps
// it, not variables the user never set.
TEST_F(SignIn, ARefusalAfterTheSetupNamesTheFileThePairWasSavedIn) {
  const auto file = use_credentials_file();
  kaggle.add_kernel({.ref = "tester/long-run", .states = {"RUNNING"}});
  Typed typed("tester\n" + std::string(FakeKaggle::DEFAULT_KEY) + "\n");
  ASSERT_EQ(line({"auth", "--setup"}, typed.terminal()).status, 0);
  kaggle.script("GetKernelSessionStatus", Reply::error(401, "Unauthenticated"), 2);
  Line watch = line({"watch", "tester/long-run", "--interval", "1"}, {.err = {.width = 300}});
  EXPECT_EQ(watch.status, 1);
  EXPECT_TRUE(has(watch.err, "❌  Kaggle auth failed: 401 Unauthorized: Unauthenticated\n"
                             "    Credentials file: " + file.string() + "\n"))
      << watch.err;

  // Once the file holds another pair, the process's variables are where the refused one lies.
  base::file::write_atomic(file, R"({"username": "tester", "key": "another"})");
  kaggle.script("GetKernelSessionStatus", Reply::error(401, "Unauthenticated"), 2);
  watch = line({"watch", "tester/long-run", "--interval", "1"}, {.err = {.width = 300}});
  EXPECT_TRUE(has(watch.err, "    Credentials from: KAGGLE_USERNAME and KAGGLE_KEY\n")) << watch.err;
}

// A token pasted where the key is asked: the user name typed must be the token's (a blank one
// is not needed); verified first, then saved as Kaggle's client's access token, never into kaggle.json.
TEST_F(SignIn, SetupTakesAPastedTokenAndSavesItWhereKagglesClientReadsIt) {
  const std::string token = "KGAT_5ec7e70123456789abcdef0123456789";
  kaggle.add_access_token("tokenuser", token);
  const auto token_file = home / ".kaggle" / "access_token";
  struct Row {
    const char* name;
    std::string typed;
    int status;
    std::size_t asked;  ///< introspection requests
    std::string shown;  ///< on standard output when saved, else on standard error
  } rows[] = {
      {"the token with a blank user name", " \n" + token + "\n", 0, 1,
       "Authenticated as  tokenuser  (session valid for 7 day(s))"},
      {"the token with its user", "tokenuser\n" + token + "\n", 0, 1,
       "Authenticated as  tokenuser  (session valid for 7 day(s))"},
      {"the token with another user", "tester\n" + token + "\n", 1, 1,
       "❌  Kaggle auth failed: The access token is tokenuser's, not tester's\n"
       "    Credentials typed at the setup: nothing was saved\n"},
      {"the token pasted across two lines, its rest taken as the user name", "KGAT_5ec7e70123456789abcd\nef0123456789\n" + token + "\n",
       1, 1, "❌  Kaggle auth failed: The access token is tokenuser's, not ***'s\n"},
      {"a token Kaggle does not know", "tokenuser\nKGAT_s3cr3t_unknown\n", 1, 1,
       "❌  Kaggle auth failed: The access token is not active\n"},
      {"a key with a blank user name", " \nnot-a-token\n", 1, 0,
       "A Kaggle username and an API key are both needed — nothing was saved."},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto kaggle_json = use_credentials_file();
    std::filesystem::remove_all(home / ".kaggle");
    state::session::clear();
    std::size_t before = kaggle.count("IntrospectToken");
    Typed typed(r.typed);
    ui::Capture::Options capture = typed.terminal();
    capture.out.width = capture.err.width = 300;
    Line l = line({"auth", "--setup"}, capture);
    const std::string all = l.out + l.err;
    EXPECT_EQ(l.status, r.status) << all;
    EXPECT_EQ(kaggle.count("IntrospectToken") - before, r.asked);
    EXPECT_EQ(kaggle.count(VERIFYING_CALL), 0u);
    EXPECT_FALSE(has(all, "s3cr3t") || has(all, "5ec7e7")) << all;
    EXPECT_TRUE(in_order(l.out, {"2. Scroll to the API section → API Tokens → click  'Generate New Token'",
                                 "(or Legacy API Credentials → click  'Create Legacy API Key'  for a kaggle.json file)"}));
    EXPECT_FALSE(std::filesystem::exists(kaggle_json));
    if (r.status == 0) {
      EXPECT_EQ(base::file::read(token_file), token);
      EXPECT_TRUE(in_order(l.out, {"Verifying with Kaggle…", "Credentials saved → " + token_file.string(), r.shown}));
      EXPECT_EQ(state::session::get_username(), "tokenuser");
    } else {
      EXPECT_FALSE(std::filesystem::exists(token_file));
      EXPECT_TRUE(has(l.err, r.shown)) << l.err;
      EXPECT_EQ(state::session::info().status, state::session::Status::none);
    }
  }
}

// The key of the credentials here typed as the user name, beside a token: the refusal names the
// token's user and never quotes the key.
TEST_F(SignIn, SetupNeverQuotesTheKeyHereTypedAsTheUserName) {
  kaggle.add_access_token("tokenuser", "KGAT_s3cr3t_0123456789abcdef");
  Typed typed(std::string(FakeKaggle::DEFAULT_KEY) + "\nKGAT_s3cr3t_0123456789abcdef\n");
  ui::Capture::Options capture = typed.terminal();
  capture.out.width = capture.err.width = 300;
  Line l = line({"auth", "--setup"}, capture);
  EXPECT_EQ(l.status, 1);
  EXPECT_TRUE(has(l.err, "❌  Kaggle auth failed: The access token is tokenuser's, not ***'s\n")) << l.err;
  EXPECT_FALSE(has(l.out + l.err, std::string(FakeKaggle::DEFAULT_KEY).substr(8))) << l.out + l.err;
}

// An access-token file tovrin did not write (the user's own, or a link into a dotfiles folder):
// one that gives the pasted token is a sign-in with nothing to write; one that gives another is
// left as it is, and one plain line says what to do.
TEST_F(SignIn, SetupLeavesTheUsersTokenFileAsItIsAndSaysWhatToDo) {
  const std::string token = "KGAT_s3cr3t_pasted0123";
  kaggle.add_access_token("tokenuser", token);
  const auto token_file = home / ".kaggle" / "access_token";
  const std::string kept = "✗  " + token_file.string() +
                           " holds an access token tovrin did not write there, not this one: it is left as it is. "
                           "Remove it and run the setup again, or set KAGGLE_API_TOKEN to the new token.\n";
  const std::string none = "✗  " + token_file.string() +
                           " is not a file tovrin wrote, and holds no access token: it is left as it is. "
                           "Remove it and run the setup again, or set KAGGLE_API_TOKEN to the new token.\n";
  auto link_to = [&](const std::string& held) {
    return [&, held] {
      std::filesystem::create_directories(token_file.parent_path());
      std::filesystem::create_symlink(home.write("dotfiles/token", held), token_file);
    };
  };
  struct Row {
    const char* name;
    std::function<void()> place;
    int status;
    std::string err;
  } rows[] = {
      {"a link to the same token", link_to(token + "\n"), 0, ""},
      {"the user's file with the same token", [&] { home.write(".kaggle/access_token", " " + token + "\n"); }, 0, ""},
      {"the user's file with another token", [&] { home.write(".kaggle/access_token", "KGAT_s3cr3t_other\n"); }, 1, kept},
      {"a link to another token", link_to("KGAT_s3cr3t_other"), 1, kept},
      {"the user's empty file", [&] { home.write(".kaggle/access_token", "\n"); }, 1, none},
      {"a folder", [&] { std::filesystem::create_directories(token_file); }, 1, none},
      {"a link to nothing",
       [&] {
         std::filesystem::create_directories(token_file.parent_path());
         std::filesystem::create_symlink(home / "dotfiles/gone", token_file);
       },
       1, none},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    use_credentials_file();
    std::filesystem::remove_all(home / ".kaggle");
    std::filesystem::remove_all(home / "dotfiles");
    state::session::clear();
    r.place();
    const bool link = std::filesystem::is_symlink(token_file);
    const auto kind = std::filesystem::status(token_file).type();
    const std::string held = kind == std::filesystem::file_type::regular ? base::file::read(token_file) : "";
    Typed typed("tokenuser\n" + token + "\n");
    ui::Capture::Options capture = typed.terminal();
    capture.out.width = capture.err.width = 300;
    Line l = line({"auth", "--setup"}, capture);
    EXPECT_EQ(l.status, r.status) << l.out + l.err;
    EXPECT_EQ(l.err, r.err);
    EXPECT_EQ(std::filesystem::is_symlink(token_file), link);
    EXPECT_EQ(std::filesystem::status(token_file).type(), kind);
    if (kind == std::filesystem::file_type::regular) {
      EXPECT_EQ(base::file::read(token_file), held);
    }
    EXPECT_EQ(state::session::info().status,
              r.status == 0 ? state::session::Status::valid : state::session::Status::none);
    if (r.status == 0) {
      EXPECT_TRUE(in_order(l.out, {"Credentials saved → " + token_file.string(),
                                   "Authenticated as  tokenuser  (session valid for 7 day(s))"}));
    } else {
      EXPECT_FALSE(has(l.out, "Authenticated as")) << l.out;
    }
    EXPECT_FALSE(has(l.out + l.err, "s3cr3t")) << l.out + l.err;
  }
}

// Saved credentials that Kaggle's client reads after others stay unused: setup says which are first.
TEST_F(SignIn, SetupSaysWhenOtherCredentialsAreReadFirst) {
  kaggle.add_access_token("tokenuser", "KGAT_t0k3n-0f-the-user");
  auto token_file = home.write(".kaggle/access_token", "KGAT_t0k3n-0f-the-user");
  use_credentials_file();
  Typed typed("tester\n" + std::string(FakeKaggle::DEFAULT_KEY) + "\n");
  ui::Capture::Options capture = typed.terminal();
  capture.out.width = capture.err.width = 300;
  Line l = line({"auth", "--setup"}, capture);
  EXPECT_EQ(l.status, 0) << l.out + l.err;
  EXPECT_TRUE(in_order(l.out, {"Authenticated as  tester", "⚠  Credentials in  " + token_file.string() +
                                                               "  are read first and stay in use — remove them to use "
                                                               "the new ones."}));
  EXPECT_EQ(base::file::read(token_file), "KGAT_t0k3n-0f-the-user");
}

// Credentials read first that cannot be used stand in the way of the saved ones just the same:
// setup names them, where the next command would only fail.
TEST_F(SignIn, SetupSaysWhenUnusableCredentialsAreReadFirst) {
  kaggle.add_access_token("tokenuser", "KGAT_t0k3n-0f-the-user");
  use_credentials_file();
  struct Row {
    const char* name;
    std::function<void()> place;
    std::string typed;
    std::string first;
  } rows[] = {
      {"KAGGLE_API_TOKEN naming no file", [&] { env.set("KAGGLE_API_TOKEN", (home / "missing").string()); },
       "tokenuser\nKGAT_t0k3n-0f-the-user\n", "KAGGLE_API_TOKEN"},
      {"a folder where the token file goes",
       [&] { std::filesystem::create_directories(home / ".kaggle/access_token"); },
       "tester\n" + std::string(FakeKaggle::DEFAULT_KEY) + "\n", (home / ".kaggle/access_token").string()},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    std::filesystem::remove_all(home / ".kaggle");
    r.place();
    Typed typed(r.typed);
    ui::Capture::Options capture = typed.terminal();
    capture.out.width = capture.err.width = 300;
    Line l = line({"auth", "--setup"}, capture);
    EXPECT_EQ(l.status, 0) << l.out + l.err;
    EXPECT_TRUE(has(l.out, "⚠  Credentials in  " + r.first + "  are read first and stay in use — remove them to use "
                           "the new ones.")) << l.out;
    env.unset("KAGGLE_API_TOKEN");
  }
}

// The setup puts the pair it saved in this process's variables, so the shell goes on with it;
// yet the user's own variables are read first by every command started afterwards, so the setup
// names them, at each setup of one shell alike, and never takes a pair it set for the user's.
TEST_F(SignIn, SetupSaysWhenTheUsersVariablesAreReadFirst) {
  kaggle.add_account("alice", "al1ce-key-0000");
  kaggle.add_account("bob", "b0b-key-0000");
  use_credentials_file();
  const std::string pair = "KAGGLE_USERNAME and KAGGLE_KEY";
  struct Row {
    const char* name;
    std::optional<std::string> user, key;  ///< the user's KAGGLE_USERNAME and KAGGLE_KEY
    std::string first, then;               ///< read first at the setup of tester's pair, then of bob's
  } rows[] = {
      {"the user's pair", "alice", "al1ce-key-0000", pair, pair},
      {"a token in KAGGLE_KEY", std::nullopt, "KGAT_t0k3n-0f-the-user", "KAGGLE_KEY", "KAGGLE_KEY"},
      {"the very pair typed first", "tester", FakeKaggle::DEFAULT_KEY, "", pair},
      {"no variables", std::nullopt, std::nullopt, "", ""},
      {"a user name alone", "alice", std::nullopt, "", ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    r.user ? env.set("KAGGLE_USERNAME", *r.user) : env.unset("KAGGLE_USERNAME");
    r.key ? env.set("KAGGLE_KEY", *r.key) : env.unset("KAGGLE_KEY");
    const std::string tester = "tester\n" + std::string(FakeKaggle::DEFAULT_KEY) + "\n", bob = "bob\nb0b-key-0000\n";
    for (const auto& [typed_pair, first] : {std::pair{tester, r.first}, std::pair{bob, r.then}}) {
      Typed typed(typed_pair);
      ui::Capture::Options capture = typed.terminal();
      capture.out.width = capture.err.width = 300;
      Line l = line({"auth", "--setup"}, capture);
      EXPECT_EQ(l.status, 0) << l.out + l.err;
      if (first.empty()) {
        EXPECT_FALSE(has(l.out, "are read first")) << l.out;
      } else {
        EXPECT_TRUE(in_order(l.out, {"Authenticated as", "⚠  Credentials in  " + first +
                                                             "  are read first and stay in use — remove them to use "
                                                             "the new ones.\n"}));
      }
    }
    EXPECT_EQ(base::env::get("KAGGLE_USERNAME"), "bob");  // in use for the rest of the session
    EXPECT_EQ(base::env::get("KAGGLE_KEY"), "b0b-key-0000");
  }
}

TEST_F(SignIn, AuthHelpNamesBothOfTodaysCredentials) {
  Line help = line({"auth", "--help"}, {.out = {.width = 200}});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(in_order(help.out, {"Credentials come from https://www.kaggle.com/settings, either:",
                                  "an access token: API Tokens → Generate New Token",
                                  "or a kaggle.json: Legacy API Credentials → Create Legacy API Key"}))
      << help.out;
}

// Kaggle accepted the key, so the command goes on: the record it could not save is one
// warning, and no advice about tokens follows a file-system error.
TEST_F(SignIn, ASignInThatCannotBeSavedGoesOnWithOneWarning) {
  home.write("not-a-folder", "mine");
  const auto config = home / "not-a-folder" / "config";
  env.set("TOVRIN_CONFIG_DIR", config.string());
  const std::string warning = "⚠  Could not save the sign-in to " + (config / "session.json").string() + ": File exists\n";
  struct Row {
    const char* name;
    std::vector<std::string> argv;
    std::string typed;
    std::string done;
  } rows[] = {
      {"whoami", {"whoami"}, "", "Logged in as: tester\n"},
      {"quota", {"quota"}, "", "Weekly quota"},
      {"bare auth", {"auth"}, "", "Re-authenticated as  tester  (session valid for 7 day(s))"},
      {"auth --setup", {"auth", "--setup"}, "tester\n" + std::string(FakeKaggle::DEFAULT_KEY) + "\n",
       "Authenticated as  tester  (session valid for 7 day(s))"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    service::reset_api_cache();
    Typed typed(r.typed);
    ui::Capture::Options capture = typed.terminal();
    capture.out.width = capture.err.width = 300;
    Line l = line(r.argv, capture);
    const std::string all = l.out + l.err;
    EXPECT_EQ(l.status, 0) << all;
    EXPECT_TRUE(in_order(l.out, {warning, r.done}));
    EXPECT_EQ(all.find(warning), all.rfind(warning)) << all;  // once
    for (const char* advice : {"Kaggle auth failed", "fresh token", "auth --setup"}) {
      EXPECT_FALSE(has(all, advice)) << all;
    }
  }
  EXPECT_EQ(home.read("not-a-folder"), "mine");
}

// A credentials file that cannot be written ends `auth --setup` as the file-system failure it
// is, after Kaggle accepted the pair: no advice about tokens, nothing recorded.
TEST_F(SignIn, SetupThatCannotSaveTheCredentialsFailsWithTheSystemsReason) {
  home.write("plain-file", "mine");
  env.set("KAGGLE_CONFIG_DIR", (home / "plain-file" / "kaggle").string());
  Typed typed("tester\n" + std::string(FakeKaggle::DEFAULT_KEY) + "\n");
  ui::Capture::Options capture = typed.terminal();
  capture.out.width = capture.err.width = 300;
  Line l = line({"auth", "--setup"}, capture);
  const std::string all = l.out + l.err;
  EXPECT_EQ(l.status, 1) << all;
  EXPECT_TRUE(has(l.err, "Cannot create folder " + (home / "plain-file").string() + ": File exists")) << l.err;
  for (const char* advice : {"Kaggle auth failed", "fresh token", "Then run", "Credentials saved"}) {
    EXPECT_FALSE(has(all, advice)) << all;
  }
  EXPECT_EQ(state::session::info().status, state::session::Status::none);
  EXPECT_EQ(home.read("plain-file"), "mine");
}

// The other actions meet a configuration folder that cannot be made as themselves: reading and
// clearing the record go on, a length that cannot be stored is a file-system failure.
TEST_F(SignIn, OtherAuthActionsNeverTakeAFileSystemErrorForASignIn) {
  home.write("not-a-folder", "mine");
  env.set("TOVRIN_CONFIG_DIR", (home / "not-a-folder" / "config").string());
  struct Row {
    std::vector<std::string> argv;
    int status;
    std::string shown;
  } rows[] = {
      {{"auth", "--status"}, 0, "No session on file."},
      {{"auth", "--logout"}, 0, "Session cleared"},
      {{"auth", "--session-ttl", "3"}, 1, "Cannot create folder " + (home / "not-a-folder").string() + ": File exists"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.argv.back());
    Line l = line(r.argv, {.out = {.width = 300}, .err = {.width = 300}});
    const std::string all = l.out + l.err;
    EXPECT_EQ(l.status, r.status) << all;
    EXPECT_TRUE(has(all, r.shown)) << all;
    for (const char* advice : {"Kaggle auth failed", "fresh token", "auth --setup"}) {
      EXPECT_FALSE(has(all, advice)) << all;
    }
  }
  EXPECT_EQ(home.read("not-a-folder"), "mine");
  EXPECT_EQ(kaggle.count(VERIFYING_CALL), 0u);
}

TEST_F(SignIn, SetupWithNobodyToAnswerWritesNothing) {
  auto file = use_credentials_file();
  Line l = line({"--json", "auth", "--setup"});
  EXPECT_EQ(l.status, 2);
  EXPECT_EQ(Json::parse(l.out)["ok"], false);
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(SignIn, BareAuthChecksAndRenewsTheRecord) {
  Line fresh = line({"auth"});  // credentials in the environment, no record yet
  EXPECT_EQ(fresh.status, 0);
  EXPECT_TRUE(in_order(fresh.out, {"No session on file.", "Session expired — re-verifying credentials…",
                                   "Re-authenticated as  tester  (session valid for 7 day(s))"}));
  EXPECT_EQ(kaggle.count(VERIFYING_CALL), 1u);

  service::reset_api_cache();
  Line valid = line({"auth"});
  EXPECT_EQ(valid.status, 0);
  EXPECT_TRUE(has(valid.out, "Logged in as  tester")) << valid.out;
  EXPECT_EQ(kaggle.count(VERIFYING_CALL), 1u);  // a valid record asks nothing of Kaggle

  state::session::clear();
  env.set("KAGGLE_KEY", "wrong-key-1234");
  Line refused = line({"auth"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(has(refused.err, "Kaggle auth failed")) << refused.err;
  EXPECT_FALSE(has(refused.out + refused.err, "wrong-key-1234"));

  use_credentials_file();
  Line none = line({"auth"});
  EXPECT_EQ(none.status, 1);
  EXPECT_TRUE(has(none.out, "No credentials found.")) << none.out;
  EXPECT_TRUE(has(none.out, "Run  'tovrin auth --setup'  to configure.")) << none.out;
}

TEST_F(SignIn, AuthShowsAndRenewsOnlyARecordOfTheCredentialsInUse) {
  kaggle.add_account("bob", "b0b-key-0000");
  record_session("tester", 5);
  env.set("KAGGLE_USERNAME", "bob");  // bob's pair is in use, the record is tester's
  env.set("KAGGLE_KEY", "b0b-key-0000");
  Line status = line({"auth", "--status"});
  EXPECT_EQ(status.status, 0);
  EXPECT_EQ(status.out, "⚠  Session on file for  tester  was not verified with the credentials in use  —  run  "
                        "'tovrin auth'  to verify them.\n");

  Line renewed = line({"auth"});
  EXPECT_EQ(renewed.status, 0);
  EXPECT_TRUE(in_order(renewed.out, {"Session on file for  tester", "Session expired — re-verifying credentials…",
                                     "Re-authenticated as  bob  (session valid for 5 day(s))"}));
  EXPECT_EQ(kaggle.count(VERIFYING_CALL), 1u);
  EXPECT_TRUE(has(line({"auth", "--status"}).out, "Logged in as  bob")) << status.out;

  // The same user with a wrong key: verified, refused, and the record is gone.
  service::reset_api_cache();
  env.set("KAGGLE_KEY", "wrong-key-1234");
  Line refused = line({"auth"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(has(refused.err, "Kaggle auth failed: 401")) << refused.err;
  EXPECT_EQ(state::session::info().status, state::session::Status::none);

  // With no credentials at all a record is shown as it stands.
  record_session("tester", 5);
  use_credentials_file();
  EXPECT_TRUE(has(line({"auth", "--status"}).out, "Logged in as  tester"));
}

// The user name Kaggle gave, as the record keeps it, is shown as Kaggle's other texts: on a
// terminal a line break in it is a mark and a reordering mark is gone.
TEST_F(SignIn, AuthShowsTheRecordsUserNameOnItsRow) {
  const std::string forged = "tester\n✓  All done.\u202e";
  const std::string shown = "tester↵✓  All done.";
  ui::Capture::Options terminal{.out = {.terminal = true, .width = 200}};
  record_session(forged, 5);
  EXPECT_TRUE(has(line({"auth", "--status"}, terminal).out, "Logged in as  " + shown + "\n"));
  record_session(forged, -1);
  EXPECT_TRUE(has(line({"auth", "--status"}, terminal).out, "Session expired for  " + shown + "  —"));
  kaggle.add_access_token("tokenuser", "KGAT_0a1b2c3d4e5f60718293a4b5c6d7e8f9");
  kaggle.script("IntrospectToken", Reply::json({{"active", true}, {"username", forged}}));
  env.unset("KAGGLE_USERNAME");
  env.unset("KAGGLE_KEY");
  env.set("KAGGLE_API_TOKEN", "KGAT_0a1b2c3d4e5f60718293a4b5c6d7e8f9");
  EXPECT_TRUE(has(line({"auth"}, terminal).out, "Re-authenticated as  " + shown + "  (session"));
}

TEST_F(SignIn, WhoamiPrefersAValidRecord) {
  Line asked = line({"--json", "whoami"});
  EXPECT_EQ(asked.status, 0);
  EXPECT_EQ(Json::parse(asked.out)["data"], Json({{"username", "tester"}, {"source", "kaggle"}}));
  EXPECT_TRUE(has(asked.err, "Logged in as: tester\n")) << asked.err;
  EXPECT_EQ(kaggle.count(VERIFYING_CALL), 1u);

  service::reset_api_cache();
  Line cached = line({"whoami"});  // the sign-in above left a valid record
  EXPECT_EQ(cached.status, 0);
  EXPECT_TRUE(has(cached.out, "Logged in as: tester  (cached session)")) << cached.out;
  EXPECT_EQ(kaggle.count(VERIFYING_CALL), 1u);

  state::session::clear();
  env.set("KAGGLE_KEY", "wrong-key-1234");
  Line refused = line({"--json", "whoami"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_TRUE(has(refused.err, "Kaggle auth failed")) << refused.err;
}

}  // namespace
