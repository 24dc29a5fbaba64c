// What the built binary makes of state and credential files that are not what it wrote: a FIFO,
// a device, a link, a document nested too deeply, numbers out of range, temp files of a write
// that was killed. None may hang, crash or flood the program; each reads as damaged.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "base/file.h"
#include "base/json.h"
#include "support/env_guard.h"
#include "support/fake_kaggle.h"
#include "support/left_behind.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::FakeKaggle;
using testing_support::ProcessResult;

class StateFiles : public ::testing::Test {
 protected:
  ProcessResult tovrin(const std::vector<std::string>& args, bool env_credentials = true) {
    auto env = kaggle.env();
    if (!env_credentials) {
      env["KAGGLE_USERNAME"] = std::nullopt;
      env["KAGGLE_KEY"] = std::nullopt;
    }
    env.insert({{"HOME", home.path().string()},
                {"TOVRIN_CONFIG_DIR", config.string()},
                {"TOVRIN_DATA_DIR", (home / "data").string()},
                {"KAGGLE_CONFIG_DIR", (home / "kaggle").string()},
                {"TOVRIN_NO_REPL", "1"}});
    // Bounded: a program stuck on a FIFO is killed and the test fails, never hangs.
    return testing_support::run_tovrin(args, {.env = env, .timeout_seconds = 20});
  }

  testing_support::TempDir home;
  fs::path config = home / "config";
  fs::path session = config / "session.json";
  FakeKaggle kaggle;

  void SetUp() override { fs::create_directories(config); }
};

TEST_F(StateFiles, ASessionThatIsNoPlainFileReadsAsNoSession) {
  std::string valid = R"({"username": "someone", "verified_at": 9e9, "ttl_days": 7})";
  struct Row {
    const char* name;
    std::function<void()> make;
  } rows[] = {
      {"a FIFO", [&] { ::mkfifo(session.c_str(), 0600); }},
      {"a link to a device", [&] { fs::create_symlink("/dev/zero", session); }},
      {"a link to a valid record", [&] { fs::create_symlink(home.write("elsewhere.json", valid), session); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove(session);
    row.make();
    ProcessResult r = tovrin({"--json", "whoami"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(base::json::parse(r.out)["data"]["source"], "kaggle");  // the record was not used
    EXPECT_FALSE(fs::is_fifo(session));  // the sign-in wrote a fresh record in its place
  }
}

TEST_F(StateFiles, AKaggleJsonThatIsNoPlainFileIsASignInFailure) {
  fs::create_directories(home / "kaggle");
  ::mkfifo((home / "kaggle" / "kaggle.json").c_str(), 0600);
  ProcessResult r = tovrin({"whoami"}, /*env_credentials=*/false);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("not a regular file"), std::string::npos) << r.err;
}

TEST_F(StateFiles, HostileRecordsNeitherCrashNorShowNonsense) {
  std::string deep;
  for (int i = 0; i < 100'000; ++i) deep += "{\"a\": ";
  deep += "1" + std::string(100'000, '}');
  home.write("config/session.json", deep);
  ProcessResult ttl = tovrin({"auth", "--session-ttl", "3"});
  EXPECT_EQ(ttl.status, 0) << ttl.err;
  EXPECT_EQ(home.read("config/session.json"), "{\n  \"ttl_days\": 3\n}");

  home.write("config/session.json", R"({"username": "ada", "verified_at": 1e9, "ttl_days": 1e308})");
  ProcessResult shown = tovrin({"auth"});
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_NE(shown.out.find("No session on file"), std::string::npos) << shown.out;
  EXPECT_EQ(shown.out.find("inf"), std::string::npos) << shown.out;
  EXPECT_EQ(shown.out.find("-2147483648"), std::string::npos) << shown.out;
}

// A write killed midway left its temp file: the next start removes it at once, however fresh.
// One whose writer is alive (here, this test holding it) stays, as does the user's own file.
TEST_F(StateFiles, AStartRemovesTheTempsOfAKilledWrite) {
  testing_support::EnvGuard env;
  env.set("TOVRIN_CONFIG_DIR", config.string());  // this test's temps recorded as the program's
  auto killed = testing_support::killed_write_temp(session);
  home.write("config/config.json", "{}");
  testing_support::LiveWrite live(home / "config/config.json");
  auto other = home.write("config/notes.txt.0123456789.tmp", "mine");
  ProcessResult r = tovrin({"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(fs::exists(killed));
  EXPECT_TRUE(fs::exists(live.temp()));
  EXPECT_TRUE(fs::exists(other));
  live.kill();
  EXPECT_EQ(tovrin({"--version"}).status, 0);
  EXPECT_FALSE(fs::exists(live.temp()));
}

// A file named like a temp of a state file or of kaggle.json, that the program never made, is
// the user's (or another program's): a start leaves it as it is, beside a real leftover it takes.
TEST_F(StateFiles, AStartLeavesTempsItNeverMadeAlone) {
  testing_support::EnvGuard env;
  env.set("TOVRIN_CONFIG_DIR", config.string());
  const std::vector<fs::path> look_alikes = {
      home.write("config/session.json.0123456789.tmp", "mine"),
      home.write("config/config.json.2024121501.tmp", "mine"),
      home.write("kaggle/kaggle.json.abcdefghij.tmp", "mine"),
  };
  auto killed = testing_support::killed_write_temp(home / "kaggle/kaggle.json");
  ProcessResult r = tovrin({"--version"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(fs::exists(killed));
  for (const auto& file : look_alikes) EXPECT_EQ(base::file::read_if_exists(file).value_or("(gone)"), "mine") << file;
}

}  // namespace
