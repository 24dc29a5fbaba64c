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
    auto env = kaggle.env();
    env.insert({{"HOME", home.path().string()},
                {"TOVRIN_CONFIG_DIR", (home / "config").string()},
                {"TOVRIN_DATA_DIR", (home / "data").string()},
                {"KAGGLE_CONFIG_DIR", std::nullopt},
                {"TOVRIN_NO_REPL", std::nullopt}});
    return testing_support::run_tovrin(args, {.env = env});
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

}  // namespace
