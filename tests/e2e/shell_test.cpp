// The interactive shell through the built binary on a pseudo-terminal: typing commands,
// Ctrl-C at the prompt and inside a command, the current project, leaving; and the hidden
// question for the API key, which never reaches the screen or the history.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "e2e/shell_prompt.h"
#include "support/fake_kaggle.h"
#include "support/pty.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using e2e::wait_empty_prompt;
using testing_support::FakeKaggle;
using testing_support::PtySession;
using testing_support::VirtualScreen;

class ShellE2E : public ::testing::Test {
 protected:
  std::unique_ptr<PtySession> open(std::vector<std::string> args = {},
                                   const std::map<std::string, std::optional<std::string>>& extra = {}) {
    return e2e::open_tovrin(dir, std::move(args), {}, extra);
  }
  testing_support::TempDir dir;
};

TEST_F(ShellE2E, TypedLinesRunWithoutEndingTheShell) {
  fs::create_directories(dir / "train");
  auto s = open();
  ASSERT_TRUE(s->wait_for("no project — try:  init train.ipynb  (or .py)"));
  ASSERT_TRUE(wait_empty_prompt(*s));

  s->send_line("pwd");
  EXPECT_TRUE(s->wait_for("No project — commands run in " + dir.path().string()));
  ASSERT_TRUE(wait_empty_prompt(*s));

  s->send_line("use train");
  EXPECT_TRUE(s->wait_for("Project: " + (dir / "train").string()));
  EXPECT_TRUE(s->wait_until(
      [](const VirtualScreen& screen) {
        std::string last = screen.row(screen.cursor_row());
        return last.rfind("│ >", 0) == 0 && last.size() > 6 && last.substr(last.size() - 5) == "train";
      },
      "the project's name at the right of the prompt"));
  ASSERT_TRUE(wait_empty_prompt(*s));

  s->send_line("runtime nonsense");
  EXPECT_TRUE(s->wait_for("exit 2"));
  ASSERT_TRUE(wait_empty_prompt(*s));

  // The current project is every --dir's default.
  s->send_line("runtime list");
  EXPECT_TRUE(s->wait_for("No kernel-metadata.json in " + (dir / "train").string()));
  ASSERT_TRUE(wait_empty_prompt(*s));

  // Tab puts a folder name with a blank on the line quoted; the command gets it as one word.
  fs::create_directories(dir / "my data");
  s->send("runtime list --dir my\t");
  EXPECT_TRUE(s->wait_for("│ > runtime list --dir \"my data/\""));
  s->send("\r");
  EXPECT_TRUE(s->wait_for("No kernel-metadata.json in " + (dir / "my data").string()));
  ASSERT_TRUE(wait_empty_prompt(*s));

  s->send_line("repl");
  EXPECT_TRUE(s->wait_for("Already in a tovrin shell."));
  EXPECT_TRUE(s->wait_for("exit 1"));
  ASSERT_TRUE(wait_empty_prompt(*s));

  s->send_line("exit");
  EXPECT_TRUE(s->wait_for("bye"));
  EXPECT_EQ(s->wait_exit(), 0);

  struct stat st {};
  ASSERT_EQ(::stat((dir / "config/history").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_NE(dir.read("config/history").find("+use train\n"), std::string::npos);
}

TEST_F(ShellE2E, CtrlCDropsTheLineAtThePromptAndEndsOnlyTheCommandInside) {
  auto s = open({"repl"});
  ASSERT_TRUE(wait_empty_prompt(*s));
  s->send("half a li");
  ASSERT_TRUE(s->wait_for("│ > half a li"));
  s->send("\x03");
  ASSERT_TRUE(wait_empty_prompt(*s));
  s->send("x\x03");
  ASSERT_TRUE(s->wait_until(
      [](const VirtualScreen& screen) {
        int boxes = 0;
        for (int r = 0; r < screen.rows(); ++r) boxes += screen.row(r).rfind("╭", 0) == 0;
        return boxes == 3 && screen.cursor_column() == 4;
      },
      "a third box"));

  // A question of a command: Ctrl-C there ends the command with 130, not the shell.
  s->send_line("auth --setup");
  ASSERT_TRUE(s->wait_for("Kaggle username"));
  s->send("\x03");
  EXPECT_TRUE(s->wait_for("exit 130"));
  ASSERT_TRUE(wait_empty_prompt(*s));

  s->send_line("pwd");
  EXPECT_TRUE(s->wait_for("No project — commands run in"));
  ASSERT_TRUE(wait_empty_prompt(*s));
  s->send("\x04");
  EXPECT_TRUE(s->wait_for("bye"));
  EXPECT_EQ(s->wait_exit(), 0);
  EXPECT_EQ(dir.read("config/history").find("half a li"), std::string::npos);
}

TEST_F(ShellE2E, EscapeFromThePaletteLeavesNoSlashForTheNextLine) {
  auto s = open({"repl"});
  ASSERT_TRUE(wait_empty_prompt(*s));
  s->send("/dat");
  ASSERT_TRUE(s->wait_for("dataset attach"));
  s->send("\x1b");
  ASSERT_TRUE(wait_empty_prompt(*s));
  s->send_line("exit");
  EXPECT_TRUE(s->wait_for("bye"));
  EXPECT_EQ(s->wait_exit(), 0);
}

TEST_F(ShellE2E, TheApiKeyIsAskedHiddenAndNeverKept) {
  FakeKaggle kaggle;
  auto s = open({}, {{"KAGGLE_API_ENDPOINT", kaggle.url()}});
  ASSERT_TRUE(wait_empty_prompt(*s));
  s->send_line("auth --setup");
  ASSERT_TRUE(s->wait_for("Kaggle username"));
  s->send_line(FakeKaggle::DEFAULT_USER);
  ASSERT_TRUE(s->wait_for("Kaggle API key"));
  s->send_line(FakeKaggle::DEFAULT_KEY);
  EXPECT_TRUE(s->wait_for("Authenticated as  tester"));
  ASSERT_TRUE(wait_empty_prompt(*s));
  s->send_line("exit");
  EXPECT_EQ(s->wait_exit(), 0);

  EXPECT_EQ(s->output().find(FakeKaggle::DEFAULT_KEY), std::string::npos);
  std::string history = dir.read("config/history");
  EXPECT_NE(history.find("+auth --setup\n"), std::string::npos) << history;
  EXPECT_EQ(history.find(FakeKaggle::DEFAULT_KEY), std::string::npos);
  EXPECT_EQ(history.find("+tester"), std::string::npos);
}

// A token, or the key in use, pasted at the prompt: the line is not run, so no error quotes it
// back, and the history file never holds it. Names near a token's shape run.
TEST_F(ShellE2E, ALineHoldingASecretIsNeitherRunNorKept) {
  FakeKaggle kaggle;
  auto s = e2e::open_tovrin(dir, {}, {.columns = 200, .rows = 40}, kaggle.env());
  ASSERT_TRUE(wait_empty_prompt(*s));
  const std::string refused = "That line holds an access token or a key: it was not run, and the history does not keep it.";
  auto seen = [&s](const std::string& text, std::size_t times) {
    return [&s, text, times](const VirtualScreen&) {
      std::size_t found = 0;
      for (auto at = s->output().find(text); at != std::string::npos; at = s->output().find(text, at + 1)) ++found;
      return found >= times;
    };
  };
  const std::string digits = "0a1b2c3d4e5f60718293a4b5c6d7e8f9";
  const std::string secrets[] = {"KGAT_" + digits, "runtime list --dir kgat_0A1B2C3D4E5F60718293A4B5C6D7E8F9",
                                 FakeKaggle::DEFAULT_KEY};
  std::size_t lines = 0;
  for (const std::string& line : secrets) {
    SCOPED_TRACE(line);
    s->send_line(line);
    ++lines;
    EXPECT_TRUE(s->wait_until(seen("exit 2", lines), "the line's exit"));
    ASSERT_TRUE(wait_empty_prompt(*s));
  }
  EXPECT_TRUE(seen(refused, lines)(s->screen()));
  s->send_line("pwd");
  EXPECT_TRUE(s->wait_for("No project — commands run in"));
  ASSERT_TRUE(wait_empty_prompt(*s));
  std::size_t made = 0;
  for (const char* name : {"KGAT_results20241201final.ipynb", "kgat_3f9a1c7e5b2d4f6a8c0e.ipynb"}) {
    SCOPED_TRACE(name);
    s->send_line(std::string("init ") + name);
    EXPECT_TRUE(s->wait_until(seen("Created notebook", ++made), "the notebook made"));
    ASSERT_TRUE(wait_empty_prompt(*s));
  }
  EXPECT_FALSE(seen(refused, lines + 1)(s->screen()));
  s->send_line("exit");
  EXPECT_EQ(s->wait_exit(), 0);

  EXPECT_EQ(s->output().find("No such command"), std::string::npos) << s->output();
  const std::string history = dir.read("config/history");
  EXPECT_NE(history.find("+pwd\n"), std::string::npos) << history;
  EXPECT_NE(history.find("+init KGAT_results20241201final.ipynb\n"), std::string::npos) << history;
  for (const std::string& secret : {digits.substr(4, 16), std::string("2C3D4E5F60718293"), std::string(FakeKaggle::DEFAULT_KEY)}) {
    EXPECT_EQ(history.find(secret), std::string::npos) << history;
  }
}

TEST_F(ShellE2E, BackgroundQuotaRefreshReachesTheRightPrompt) {
  FakeKaggle kaggle;
  auto s = open({}, kaggle.env());
  ASSERT_TRUE(wait_empty_prompt(*s));
  ASSERT_TRUE(s->wait_until(
      [&](const VirtualScreen&) { return dir.read("config/config.json").find("\"quota\"") != std::string::npos; },
      "the refreshed quota snapshot in config.json"));
  s->send("\r");
  EXPECT_TRUE(s->wait_until(
      [](const VirtualScreen& screen) {
        std::string row = screen.row(screen.cursor_row());
        return row.rfind("│ >", 0) == 0 && row.find("GPU ") != std::string::npos;
      },
      "the GPU hours at the right of the prompt"));
  ASSERT_TRUE(wait_empty_prompt(*s));
  s->send("\x04");
  EXPECT_EQ(s->wait_exit(), 0);
}

TEST_F(ShellE2E, LeavingNeverWaitsOnTheRefresherNorTearsItDown) {
  FakeKaggle kaggle;
  kaggle.script("GetAcceleratorQuotaStatistics", testing_support::Reply::json({}).after(60));
  auto s = open({}, kaggle.env());
  ASSERT_TRUE(wait_empty_prompt(*s));
  ASSERT_TRUE(s->wait_until([&](const VirtualScreen&) { return kaggle.count("GetAcceleratorQuotaStatistics") > 0; },
                            "the refresher's request"));
  s->send_line("exit");
  EXPECT_EQ(s->wait_exit(), 0);  // well before the slow answer
  EXPECT_NE(s->output().find("bye"), std::string::npos);
}

TEST_F(ShellE2E, NoShellWhereItIsSwitchedOffOrTheTerminalIsDumb) {
  struct Row {
    std::vector<std::string> args;
    std::map<std::string, std::optional<std::string>> env;
    const char* shows;
    int status;
  } rows[] = {
      {{}, {{"TOVRIN_NO_REPL", "1"}}, "Usage: tovrin", 2},
      {{}, {{"TERM", " Dumb "}}, "Usage: tovrin", 2},
      {{"repl"}, {{"TOVRIN_NO_REPL", "yes"}}, "No usable terminal", 1},
      {{}, {{"TOVRIN_NO_REPL", " Off "}}, "no project — try:", -1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.shows);
    auto s = open(r.args, r.env);
    if (r.status < 0) {
      EXPECT_TRUE(s->wait_for(r.shows));
      EXPECT_TRUE(wait_empty_prompt(*s));
      s->send("\x04");
    }
    EXPECT_EQ(s->wait_exit(), r.status < 0 ? 0 : r.status);
    EXPECT_NE(s->output().find(r.shows), std::string::npos) << s->output();
  }
}

}  // namespace
