#include "kaggle/credentials.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "kaggle/errors.h"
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
  }

  kaggle::http::BasicAuth load() {
    return kaggle::load_credentials([this](std::string_view t) { notes += t; });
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
                         ". Or use the environment variables KAGGLE_USERNAME and KAGGLE_KEY."},
      {R"({"username": "u", "key": s3cr3t-k3y})", (home / ".kaggle/kaggle.json").string() +
                                                     " is not a JSON object with \"username\" and \"key\""},
      {R"(["s3cr3t-k3y"])", (home / ".kaggle/kaggle.json").string() + " is not a JSON object with \"username\" and \"key\""},
      {R"({"username": "u"})", (home / ".kaggle/kaggle.json").string() + " has no \"key\" text"},
      {R"({"key": "s3cr3t-k3y"})", (home / ".kaggle/kaggle.json").string() + " has no \"username\" text"},
  };
  for (const auto& r : rows) {
    std::filesystem::remove_all(home / ".kaggle");
    if (r.content) ::chmod(home.write(".kaggle/kaggle.json", *r.content).c_str(), 0600);
    try {
      load();
      ADD_FAILURE() << r.want;
    } catch (const kaggle::CredentialsError& e) {
      EXPECT_EQ(e.what(), r.want);
      EXPECT_EQ(std::string(e.what()).find("s3cr3t"), std::string::npos);
    }
  }
}

}  // namespace
