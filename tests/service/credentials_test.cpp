#include "service/credentials.h"

#include <sys/stat.h>

#include "base/error.h"
#include "service_fixture.h"

namespace service_test {
namespace {

namespace fs = std::filesystem;

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  ::lstat(p.c_str(), &st);
  return st.st_mode & 07777;
}

TEST_F(ServiceTest, CredentialsArePresentWhenTheFileOrBothVariablesAre) {
  struct Row {
    const char* name;
    std::optional<std::string> user, key;
    bool file, folder;
    bool want;
  } rows[] = {
      {"nothing", std::nullopt, std::nullopt, false, false, false},
      {"user alone", "u", std::nullopt, false, false, false},
      {"key alone, user empty", "", "k", false, false, false},
      {"both", "u", "k", false, false, true},
      {"blanks count", " ", " ", false, false, true},
      {"file alone", std::nullopt, std::nullopt, true, false, true},
      {"a folder named kaggle.json", std::nullopt, std::nullopt, false, true, true},
  };
  for (const auto& r : rows) {
    fs::remove_all(home / ".kaggle");
    r.user ? env.set("KAGGLE_USERNAME", *r.user) : env.unset("KAGGLE_USERNAME");
    r.key ? env.set("KAGGLE_KEY", *r.key) : env.unset("KAGGLE_KEY");
    if (r.file) home.write(".kaggle/kaggle.json", "not even json");
    if (r.folder) fs::create_directories(home / ".kaggle/kaggle.json");
    EXPECT_EQ(service::check_credentials(), r.want) << r.name;
  }
}

TEST_F(ServiceTest, SaveCreatesPrivateFolderAndFile) {
  env.set("KAGGLE_CONFIG_DIR", (home / "a/b/kaggle").string());
  auto path = service::save_credentials("J\xc3\xb6rg", "k3y");
  EXPECT_EQ(path, service::kaggle_cred_path());
  EXPECT_EQ(home.read("a/b/kaggle/kaggle.json"), "{\n  \"username\": \"J\\u00f6rg\",\n  \"key\": \"k3y\"\n}");
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_EQ(mode_of(home / "a/b/kaggle"), 0700u);
  EXPECT_EQ(mode_of(home / "a"), 0700u);
  EXPECT_EQ(base::env::get("KAGGLE_USERNAME"), "J\xc3\xb6rg");
  EXPECT_EQ(base::env::get("KAGGLE_KEY"), "k3y");
  EXPECT_TRUE(service::check_credentials());
}

TEST_F(ServiceTest, SaveReplacesTheFileMakesAnExistingFolderPrivateAndNeverWritesThroughALink) {
  fs::create_directories(home / "shared");
  ::chmod((home / "shared").c_str(), 0755);
  env.set("KAGGLE_CONFIG_DIR", (home / "shared").string());
  auto old = home.write("shared/kaggle.json", R"({"username": "old", "key": "old", "proxy": "p"})");
  ::chmod(old.c_str(), 0644);
  service::save_credentials("new", "new-key");
  EXPECT_EQ(home.read("shared/kaggle.json"), "{\n  \"username\": \"new\",\n  \"key\": \"new-key\"\n}");
  EXPECT_EQ(mode_of(home / "shared/kaggle.json"), 0600u);
  EXPECT_EQ(mode_of(home / "shared"), 0700u);

  auto elsewhere = home.write("elsewhere.txt", "keep me");
  fs::remove(home / "shared/kaggle.json");
  fs::create_symlink(elsewhere, home / "shared/kaggle.json");
  service::save_credentials("new", "new-key");
  EXPECT_EQ(home.read("elsewhere.txt"), "keep me");
  EXPECT_FALSE(fs::is_symlink(home / "shared/kaggle.json"));
}

TEST_F(ServiceTest, SavedCredentialsServeTheNextSignIn) {
  kaggle.add_account("newcomer", "fresh-key");
  auto before = service::get_client();
  env.set("KAGGLE_CONFIG_DIR", (home / "kaggle").string());
  env.unset("KAGGLE_USERNAME");
  env.unset("KAGGLE_KEY");
  service::save_credentials("newcomer", "fresh-key");
  EXPECT_EQ(service::whoami(true), (base::Json{{"username", "newcomer"}}));
  EXPECT_NE(service::get_client(), before);
  EXPECT_EQ(kaggle.requests("GetAcceleratorQuotaStatistics").back().basic_user(), "newcomer");
}

TEST_F(ServiceTest, SaveThatCannotWriteChangesNothing) {
  auto before = service::get_client();
  home.write("plain-file", "");
  env.set("KAGGLE_CONFIG_DIR", (home / "plain-file/kaggle").string());
  EXPECT_THROW(service::save_credentials("x", "y"), base::OsError);
  EXPECT_EQ(base::env::get("KAGGLE_USERNAME"), FakeKaggle::DEFAULT_USER);
  env.unset("KAGGLE_CONFIG_DIR");
  EXPECT_EQ(service::get_client(), before);
}

TEST_F(ServiceTest, WhoamiUsesTheCachedClientUnlessForced) {
  EXPECT_EQ(service::whoami(), (base::Json{{"username", "tester"}}));
  EXPECT_EQ(service::whoami(), (base::Json{{"username", "tester"}}));
  EXPECT_EQ(kaggle.count("GetAcceleratorQuotaStatistics"), 1u);
  service::whoami(true);
  EXPECT_EQ(kaggle.count("GetAcceleratorQuotaStatistics"), 2u);
}

}  // namespace
}  // namespace service_test
