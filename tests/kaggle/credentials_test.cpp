#include "kaggle/credentials.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <map>

#include "base/text.h"
#include "kaggle/errors.h"
#include "kaggle/secret_text.h"
#include "support/env_guard.h"
#include "support/temp_dir.h"

namespace {

using testing_support::EnvGuard;
using testing_support::TempDir;

class Credentials : public ::testing::Test {
 protected:
  void SetUp() override {
    env.set("HOME", home.path().string());
    env.unset("KAGGLE_CONFIG_DIR");
    env.unset("KAGGLE_USERNAME");
    env.unset("KAGGLE_KEY");
    env.unset("KAGGLE_API_TOKEN");
  }

  kaggle::http::Credentials load() {
    return kaggle::load_credentials([this](std::string_view t) { notes += t; });
  }
  kaggle::FoundCredentials find() {
    return kaggle::find_credentials([this](std::string_view t) { notes += t; });
  }
  // Loading fails with `want`, which quotes nothing marked "s3cr3t".
  void expect_failure(const std::string& want) {
    try {
      load();
      ADD_FAILURE() << want;
    } catch (const kaggle::CredentialsError& e) {
      EXPECT_EQ(e.what(), want);
      EXPECT_EQ(std::string(e.what()).find("s3cr3t"), std::string::npos);
    }
  }
  // Writes a file below home, owner-only unless `mode` says otherwise.
  std::filesystem::path file(const std::string& name, const std::string& content, mode_t mode = 0600) {
    auto path = home.write(name, content);
    ::chmod(path.c_str(), mode);
    return path;
  }

  EnvGuard env;
  TempDir home;
  std::string notes;
};

TEST_F(Credentials, PathFollowsConfigDirUntouched) {
  EXPECT_EQ(kaggle::credentials_path(), home.path() / ".kaggle" / "kaggle.json");
  env.set("KAGGLE_CONFIG_DIR", "");
  EXPECT_EQ(kaggle::credentials_path(), home.path() / ".kaggle" / "kaggle.json");
  env.set("KAGGLE_CONFIG_DIR", "~/conf ");
  EXPECT_EQ(kaggle::credentials_path().string(), "~/conf /kaggle.json");
  env.set("KAGGLE_CONFIG_DIR", "rel");
  EXPECT_EQ(kaggle::credentials_path().string(), "rel/kaggle.json");
}

TEST_F(Credentials, EnvironmentPairWinsElseTheFile) {
  home.write(".kaggle/kaggle.json", R"({"username": "filer", "key": "file-key"})");
  ::chmod((home / ".kaggle/kaggle.json").c_str(), 0600);
  env.set("KAGGLE_USERNAME", "envy");
  EXPECT_EQ(load().username, "filer");  // one variable alone does not count
  env.set("KAGGLE_KEY", "env-key");
  auto pair = load();
  EXPECT_EQ(pair.username, "envy");
  EXPECT_EQ(pair.key, "env-key");
  EXPECT_EQ(notes, "");
}

TEST_F(Credentials, FileOthersCanReadGetsAWarning) {
  auto path = home.write(".kaggle/kaggle.json", R"({"username": "filer", "key": "file-key"})");
  ::chmod(path.c_str(), 0644);
  EXPECT_EQ(load().key, "file-key");
  EXPECT_EQ(notes, "Warning: Your Kaggle API key is readable by other users on this system! To fix this, you can run "
                   "'chmod 600 " + path.string() + "'\n");
}

TEST_F(Credentials, FailuresNameTheFileButNeverItsContent) {
  struct Row {
    std::optional<std::string> content;
    std::string want;
  } rows[] = {
      {std::nullopt, "Could not find kaggle.json. Make sure it's located in " + (home / ".kaggle").string() +
                         ". Or use the environment variables KAGGLE_USERNAME and KAGGLE_KEY. Or put an access "
                         "token in KAGGLE_API_TOKEN or " + (home / ".kaggle/access_token").string() + "."},
      {R"({"username": "u", "key": s3cr3t-k3y})", (home / ".kaggle/kaggle.json").string() +
                                                     " is not a JSON object with \"username\" and \"key\""},
      {R"(["s3cr3t-k3y"])", (home / ".kaggle/kaggle.json").string() + " is not a JSON object with \"username\" and \"key\""},
      {R"({"username": "u"})", (home / ".kaggle/kaggle.json").string() + " has no \"key\" text"},
      {R"({"key": "s3cr3t-k3y"})", (home / ".kaggle/kaggle.json").string() + " has no \"username\" text"},
  };
  for (const auto& r : rows) {
    std::filesystem::remove_all(home / ".kaggle");
    if (r.content) ::chmod(home.write(".kaggle/kaggle.json", *r.content).c_str(), 0600);
    expect_failure(r.want);
  }
}

// Kaggle's client's order: KAGGLE_API_TOKEN (the token, or a file's path), the access-token
// files below home, the pair from the environment, kaggle.json; a "KGAT_" key is a token anywhere.
TEST_F(Credentials, AnAccessTokenComesFirstAndAKgatKeyIsOneWhereverItIs) {
  using Files = std::map<std::string, std::string>;
  struct Row {
    const char* name;
    std::optional<std::string> token_variable;  ///< "@" + a file name below home names that file
    std::optional<std::string> user, key;       ///< KAGGLE_USERNAME, KAGGLE_KEY
    Files files;                                ///< below home
    std::string token;                          ///< the token found; "" for a pair
    std::string pair;                           ///< "user:key" found for a pair
    std::string from;                           ///< the file found, below home, or the variables
  } rows[] = {
      {"the variable first", "KGAT_variable", "u", "k",
       {{".kaggle/access_token", "KGAT_file"}, {"conf/kaggle.json", R"({"username": "j", "key": "jk"})"}},
       "KGAT_variable", "", "KAGGLE_API_TOKEN"},
      {"the variable stripped", " KGAT_variable\n", std::nullopt, std::nullopt, {}, "KGAT_variable", "",
       "KAGGLE_API_TOKEN"},
      {"the variable naming a file, stripped", "@given", std::nullopt, std::nullopt,
       {{"given", "  KGAT_given\n"}, {".kaggle/access_token", "KGAT_file"}}, "KGAT_given", "", "given"},
      {"the variable naming a file, a blank after the path", "@given ", std::nullopt, std::nullopt,
       {{"given", "KGAT_given"}}, "KGAT_given", "", "given"},
      {"an empty file named by the variable skips the token files", "@given", "u", "k",
       {{"given", "\n"}, {".kaggle/access_token", "KGAT_file"}}, "", "u:k", "KAGGLE_USERNAME and KAGGLE_KEY"},
      {"a blank variable counts as none", "  ", std::nullopt, std::nullopt, {{".kaggle/access_token", "KGAT_file"}},
       "KGAT_file", "", ".kaggle/access_token"},
      {"the token file below home, never below KAGGLE_CONFIG_DIR", std::nullopt, std::nullopt, std::nullopt,
       {{"conf/access_token", "KGAT_conf"}, {".kaggle/access_token", "\tKGAT_home\r\n"}}, "KGAT_home", "",
       ".kaggle/access_token"},
      {"a blank access_token gives way to access_token.txt", std::nullopt, std::nullopt, std::nullopt,
       {{".kaggle/access_token", " \n"}, {".kaggle/access_token.txt", "KGAT_txt"}}, "KGAT_txt", "",
       ".kaggle/access_token.txt"},
      {"a token file before the pair", std::nullopt, "u", "k", {{".kaggle/access_token", "KGAT_file"}}, "KGAT_file",
       "", ".kaggle/access_token"},
      {"KAGGLE_KEY holding a token needs no user name", std::nullopt, std::nullopt, "KGAT_key", {}, "KGAT_key", "",
       "KAGGLE_KEY"},
      {"KAGGLE_KEY holding a token, its user name left aside", std::nullopt, "bob", "KGAT_key", {}, "KGAT_key", "",
       "KAGGLE_KEY"},
      {"kaggle.json's key holding a token, its user name left aside", std::nullopt, std::nullopt, std::nullopt,
       {{"conf/kaggle.json", R"({"username": "bob", "key": "KGAT_json"})"}}, "KGAT_json", "", "conf/kaggle.json"},
      {"kaggle.json's token needs no user name", std::nullopt, std::nullopt, std::nullopt,
       {{"conf/kaggle.json", R"({"key": "KGAT_json"})"}}, "KGAT_json", "", "conf/kaggle.json"},
      {"a key that only holds KGAT_ further in is a key", std::nullopt, "u", "key-KGAT_", {}, "", "u:key-KGAT_",
       "KAGGLE_USERNAME and KAGGLE_KEY"},
      {"the pair from kaggle.json", std::nullopt, std::nullopt, std::nullopt,
       {{"conf/kaggle.json", R"({"username": "j", "key": "jk"})"}}, "", "j:jk", "conf/kaggle.json"},
  };
  env.set("KAGGLE_CONFIG_DIR", (home / "conf").string());
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    for (const char* folder : {".kaggle", "conf"}) std::filesystem::remove_all(home / folder);
    std::filesystem::remove(home / "given");
    for (const auto& [name, content] : r.files) file(name, content);
    if (!r.token_variable) {
      env.unset("KAGGLE_API_TOKEN");
    } else if (r.token_variable->front() == '@') {
      env.set("KAGGLE_API_TOKEN", (home / r.token_variable->substr(1)).string());
    } else {
      env.set("KAGGLE_API_TOKEN", *r.token_variable);
    }
    r.user ? env.set("KAGGLE_USERNAME", *r.user) : env.unset("KAGGLE_USERNAME");
    r.key ? env.set("KAGGLE_KEY", *r.key) : env.unset("KAGGLE_KEY");
    kaggle::FoundCredentials found = find();
    EXPECT_EQ(found.credentials.token, r.token);
    EXPECT_EQ(found.credentials.is_token() ? "" : found.credentials.username + ":" + found.credentials.key, r.pair);
    if (found.credentials.is_token()) {
      EXPECT_EQ(found.credentials.username, "");  // Kaggle names the token's user
    }
    const bool variables = base::text::starts_with(r.from, "KAGGLE_");
    EXPECT_EQ(found.place.name, variables ? r.from : (home / r.from).string());
    EXPECT_EQ(found.place.kind == kaggle::CredentialsPlace::Kind::File, !variables);
  }
  EXPECT_EQ(notes, "");
}

TEST_F(Credentials, ATokenThatCannotBeUsedIsNamedButNeverQuoted) {
  const std::string big(64 * 1024 + 1, 'K');
  struct Row {
    const char* name;
    std::function<void()> place;
    std::string want;
  } rows[] = {
      {"a line break inside the variable", [&] { env.set("KAGGLE_API_TOKEN", "KGAT_s3cr3t\nX-Header: 1"); },
       "KAGGLE_API_TOKEN does not hold an access token"},
      {"a space inside a token file", [&] { file(".kaggle/access_token", "KGAT_s3cr3t other"); },
       (home / ".kaggle/access_token").string() + " does not hold an access token"},
      {"a control character in kaggle.json's token",
       [&] { file(".kaggle/kaggle.json", R"({"key": "KGAT_s3cr3t\u0007"})"); },
       (home / ".kaggle/kaggle.json").string() + " does not hold an access token"},
      {"a folder named by the variable",
       [&] {
         std::filesystem::create_directories(home / "tokens");
         env.set("KAGGLE_API_TOKEN", (home / "tokens").string());
       },
       "Cannot read " + (home / "tokens").string() + ": not a regular file"},
      {"a token file past the cap", [&] { file(".kaggle/access_token", "KGAT_s3cr3t" + big); },
       "Cannot read " + (home / ".kaggle/access_token").string() + ": longer than 65536 bytes"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    std::filesystem::remove_all(home / ".kaggle");
    env.unset("KAGGLE_API_TOKEN");
    r.place();
    expect_failure(r.want);
  }
}

// A value that names no file there and cannot be a token is a path with a slip in it: refused
// in one line that never quotes it (it may be a key), whatever else is there.
TEST_F(Credentials, AVariableThatIsNeitherAFileNorATokenIsRefused) {
  env.set("KAGGLE_USERNAME", "u");
  env.set("KAGGLE_KEY", "k");
  for (const std::string& value : {(home / "s3cr3t-missing").string(), std::string("0123s3cr3t456789abcdef"),
                                   std::string("KGAT_s3cr3t/x"), std::string("kgat_s3cr3t"), std::string("~/s3cr3t")}) {
    SCOPED_TRACE(value);
    env.set("KAGGLE_API_TOKEN", value);
    try {
      load();
      ADD_FAILURE() << "found credentials";
    } catch (const kaggle::MissingTokenFile& e) {
      EXPECT_EQ(std::string(e.what()),
                "Nothing is at the path in KAGGLE_API_TOKEN, and it is no access token (those begin with KGAT_ and "
                "hold no /): nothing was sent to Kaggle.");
    }
  }
}

// What stands behind an access token of the variable or a token file: the pair of steps 3 and 4,
// when anything of it is there, named for the warning that it is used instead.
TEST_F(Credentials, ThePairBehindATokenAndWhereItComesFrom) {
  env.set("KAGGLE_CONFIG_DIR", (home / "conf").string());
  file(".kaggle/access_token", "KGAT_file");
  EXPECT_TRUE(find().ahead_of_pair);
  EXPECT_EQ(find().place.name, (home / ".kaggle/access_token").string());
  EXPECT_EQ(kaggle::find_pair_credentials({}), std::nullopt);

  file("conf/kaggle.json", "{not json");
  EXPECT_THROW(kaggle::find_pair_credentials({}), kaggle::CredentialsError);
  file("conf/kaggle.json", R"({"username": "j", "key": "jk-s3cr3t"})");
  EXPECT_EQ(kaggle::find_pair_credentials({})->place.name, (home / "conf/kaggle.json").string());
  env.set("KAGGLE_USERNAME", "u");
  env.set("KAGGLE_KEY", "k-s3cr3t");
  auto pair = kaggle::find_pair_credentials({});
  EXPECT_EQ(pair->place, (kaggle::CredentialsPlace{kaggle::CredentialsPlace::Kind::PairVariables,
                                                    "KAGGLE_USERNAME and KAGGLE_KEY"}));
  EXPECT_FALSE(pair->ahead_of_pair);
  // Every secret there, the token's and both pairs', for a shell line to be checked against.
  EXPECT_EQ(kaggle::secrets_present(),
            (std::vector<std::string>{"KGAT_file", "jk-s3cr3t", "ajpqay1zM2NyM3Q=", "k-s3cr3t", "dTprLXMzY3IzdA==",
                                      "ajprLXMzY3IzdA==", "dTpqay1zM2NyM3Q="}));
}

// Every credential present is looked for, in use or not: a key behind the token in use, one of
// kaggle.json behind the variables, another token file, each key's Basic form with each name.
TEST_F(Credentials, EveryCredentialPresentIsASecret) {
  const std::string json = R"({"username": "j", "key": "json-k3y"})";
  struct Row {
    const char* name;
    std::function<void(EnvGuard&, TempDir&)> set;
    std::string secret;
  } rows[] = {
      {"KAGGLE_KEY alone behind the token", [](EnvGuard& vars, TempDir&) { vars.set("KAGGLE_KEY", "k3y-behind-token"); },
       "k3y-behind-token"},
      {"kaggle.json behind the token", [&](EnvGuard&, TempDir& at) { at.write(".kaggle/kaggle.json", json); }, "json-k3y"},
      {"its Basic form", [&](EnvGuard&, TempDir& at) { at.write(".kaggle/kaggle.json", json); }, "ajpqc29uLWszeQ=="},
      {"KAGGLE_KEY's Basic form with kaggle.json's name",
       [&](EnvGuard& vars, TempDir& at) {
         vars.set("KAGGLE_KEY", "k3y-behind-token");
         at.write(".kaggle/kaggle.json", json);
       },
       "ajprM3ktYmVoaW5kLXRva2Vu"},
      {"kaggle.json behind the variables",
       [&](EnvGuard& vars, TempDir& at) {
         vars.set("KAGGLE_USERNAME", "u");
         vars.set("KAGGLE_KEY", "k3y-in-use");
         at.write(".kaggle/kaggle.json", json);
       },
       "json-k3y"},
      {"the second token file", [](EnvGuard&, TempDir& at) { at.write(".kaggle/access_token.txt", "KGAT_second"); },
       "KGAT_second"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EnvGuard vars;
    TempDir at;
    vars.set("HOME", at.path().string());
    at.write(".kaggle/access_token", "KGAT_in_use");
    r.set(vars, at);
    const std::vector<std::string> secrets = kaggle::secrets_present();
    EXPECT_NE(std::ranges::find(secrets, r.secret), secrets.end());
    EXPECT_EQ(kaggle::hide_secrets("401: " + r.secret + ".", secrets), "401: ***.");
  }
}

// A pair this process set in the variables (the setup does) is its own, found at the file it was
// saved in; a process started afresh finds the variables the user set, as they were before, however
// often a pair was set since.
TEST_F(Credentials, APairSetInTheVariablesIsThisProcesssNotTheUsers) {
  const auto saved = file(".kaggle/kaggle.json", R"({"username": "set", "key": "set-s3cr3t"})");
  const kaggle::CredentialsPlace variables{kaggle::CredentialsPlace::Kind::PairVariables,
                                           "KAGGLE_USERNAME and KAGGLE_KEY"};
  struct Row {
    const char* name;
    std::optional<std::string> user, key;  ///< the user's KAGGLE_USERNAME and KAGGLE_KEY
    std::string users;                     ///< the user name a process started afresh finds
    kaggle::CredentialsPlace place;
  } rows[] = {
      {"the user's pair", "u", "k-s3cr3t", "u", variables},
      {"none", std::nullopt, std::nullopt, "set", kaggle::CredentialsPlace::file(saved.string())},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    r.user ? env.set("KAGGLE_USERNAME", *r.user) : env.unset("KAGGLE_USERNAME");
    r.key ? env.set("KAGGLE_KEY", *r.key) : env.unset("KAGGLE_KEY");
    for (const std::string key : {"set-s3cr3t", "again-s3cr3t"}) {
      file(".kaggle/kaggle.json", R"({"username": "set", "key": ")" + key + "\"}");
      kaggle::set_pair_variables(saved, {.username = "set", .key = key});
      EXPECT_EQ(find().credentials.key, key);
      EXPECT_EQ(find().place, kaggle::CredentialsPlace::file(saved.string()));
      const kaggle::FoundCredentials users = kaggle::find_users_credentials();
      EXPECT_EQ(users.credentials.username, r.users);
      EXPECT_EQ(users.place, r.place);
    }
  }
}

TEST_F(Credentials, ATokenFileOthersCanReadGetsAWarning) {
  auto warning = [](const std::filesystem::path& path) {
    return "Warning: Your Kaggle access token is readable by other users on this system! To fix this, you can run "
           "'chmod 600 " + path.string() + "'\n";
  };
  struct Row {
    const char* name;
    std::string file;  ///< below home
    mode_t mode;
    bool named;  ///< by KAGGLE_API_TOKEN
    bool warned;
  } rows[] = {
      {"access_token, group-readable", ".kaggle/access_token", 0640, false, true},
      {"access_token.txt, world-readable", ".kaggle/access_token.txt", 0604, false, true},
      {"access_token, owner-only", ".kaggle/access_token", 0600, false, false},
      {"the variable's file, world-readable", "given", 0644, true, true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    std::filesystem::remove_all(home / ".kaggle");
    notes.clear();
    auto path = file(r.file, "KGAT_abc", r.mode);
    r.named ? env.set("KAGGLE_API_TOKEN", path.string()) : env.unset("KAGGLE_API_TOKEN");
    EXPECT_EQ(load().token, "KGAT_abc");
    EXPECT_EQ(notes, r.warned ? warning(path) : "");
  }
}

}  // namespace
