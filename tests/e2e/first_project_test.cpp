// A new user's first project through the built binary: init, push, watch, logs, pull, each
// typed in the project folder with no options, against the fake Kaggle.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>

#include "base/file.h"
#include "base/json.h"
#include "support/fake_kaggle.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::FakeKaggle;
using testing_support::FakeKernel;
using testing_support::ProcessResult;

base::Json log_event(const std::string& text) { return {{"stream_name", "stdout"}, {"time", 1.0}, {"data", text}}; }

class FirstProjectE2E : public ::testing::Test {
 protected:
  /// The fake's credentials, with private home, configuration and data folders.
  std::map<std::string, std::optional<std::string>> env() const {
    auto env = kaggle.env();
    env.insert({{"HOME", home.path().string()},
                {"TOVRIN_CONFIG_DIR", (home / "config").string()},
                {"TOVRIN_DATA_DIR", (home / "data").string()},
                {"KAGGLE_CONFIG_DIR", std::nullopt},
                {"TOVRIN_NO_REPL", std::nullopt}});
    return env;
  }
  ProcessResult tovrin(const std::vector<std::string>& args, const fs::path& cwd) const {
    return testing_support::run_tovrin(args, {.env = env(), .cwd = cwd});
  }
  /// Runs `line` in bash with "$0" standing for the built binary.
  ProcessResult shell(const std::string& line, const fs::path& cwd) const {
    return testing_support::run_process(
        {"/bin/bash", "-c", "set -o pipefail; " + line, testing_support::tovrin_binary().string()},
        {.env = env(), .cwd = cwd});
  }
  testing_support::TempDir home;
  testing_support::TempDir work;
  FakeKaggle kaggle;
};

TEST_F(FirstProjectE2E, InitPushWatchLogsPull) {
  FakeKernel run;
  run.states = {"COMPLETE"};
  run.log_events = {log_event("Python: 3.10.0\n"), log_event("GPU available: False\n")};
  run.outputs = {{.name = "model.txt", .bytes = "weights"}};
  kaggle.set_new_kernel_run(run);

  ProcessResult init = tovrin({"init", "first-run.ipynb", "--dir", "demo"}, work.path());
  ASSERT_EQ(init.status, 0) << init.out << init.err;
  const fs::path demo = fs::canonical(work / "demo");
  EXPECT_NE(init.out.find("Created notebook:  " + (demo / "first-run.ipynb").string()), std::string::npos) << init.out;
  EXPECT_NE(init.out.find("2. Run:  tovrin execute --dir \"" + demo.string() + "\""), std::string::npos);

  ProcessResult push = tovrin({"push"}, demo);
  ASSERT_EQ(push.status, 0) << push.out << push.err;
  EXPECT_NE(push.out.find("Pushed — Kaggle is queuing:  tester/first-run"), std::string::npos) << push.out;
  auto pushed = kaggle.kernel("tester/first-run");
  ASSERT_TRUE(pushed);
  EXPECT_NE(pushed->source.find("tovrin scaffold"), std::string::npos);

  ProcessResult watch = tovrin({"watch"}, demo);
  ASSERT_EQ(watch.status, 0) << watch.out << watch.err;
  EXPECT_NE(watch.out.find("Run complete!"), std::string::npos) << watch.out;

  ProcessResult logs = tovrin({"logs"}, demo);
  ASSERT_EQ(logs.status, 0) << logs.err;
  EXPECT_EQ(logs.out, "Python: 3.10.0\nGPU available: False\n");

  ProcessResult pull = tovrin({"pull"}, demo);
  ASSERT_EQ(pull.status, 0) << pull.out << pull.err;
  const fs::path out = fs::canonical(home.path()) / "data" / "outputs" / "tester_first-run";
  EXPECT_NE(watch.out.find("Pull:  tovrin pull  (→ " + out.string() + ")"), std::string::npos) << watch.out;
  EXPECT_EQ(home.read("data/outputs/tester_first-run/model.txt"), "weights");
  EXPECT_EQ(kaggle.count("GetKernelSessionStatus"), 1u);
  for (const auto& r : {init, push, watch, logs, pull}) {
    EXPECT_EQ((r.out + r.err).find(FakeKaggle::DEFAULT_KEY), std::string::npos);
  }
}

TEST_F(FirstProjectE2E, NamesKaggleWouldRefuseAreCaughtByInit) {
  // No suffix: nothing to scaffold, refused before anything is made.
  ProcessResult bare = tovrin({"init", "demo"}, work.path());
  EXPECT_EQ(bare.status, 1);
  EXPECT_NE(bare.err.find("Cannot create 'demo' — tovrin scaffolds .ipynb notebooks or .py scripts."),
            std::string::npos);
  EXPECT_FALSE(fs::exists(home / "data" / "notebooks" / "demo"));

  // Too short for Kaggle: made, with a warning before the push that would fail.
  ProcessResult short_name = tovrin({"init", "demo.ipynb"}, work.path());
  EXPECT_EQ(short_name.status, 0);
  EXPECT_NE(short_name.out.find("⚠  Kaggle needs at least five characters in a kernel's slug and title: push will "
                                "refuse 'tester/demo' as it is."),
            std::string::npos)
      << short_name.out;
}

// Every file under `folder` with its bytes.
std::map<std::string, std::string> files_of(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) files[entry.path().string()] = base::file::read(entry.path());
  }
  return files;
}

// A name Kaggle's client refuses: init says so as it writes it, and push and execute refuse it
// in the same words, plainly (no traceback note) and before anything is written or sent; under
// --json the refusal is the command's failure document.
TEST_F(FirstProjectE2E, ANameKaggleRefusesIsRefusedInTheWordsInitWarnedWith) {
  const std::string rule = "Kaggle needs at least five characters in a kernel's slug and title: ";
  const std::string remedy =
      "  (edit \"id\" and \"title\" in kernel-metadata.json, or start with a longer name:  tovrin init "
      "<name>.ipynb)\n";
  for (const std::string name : {"k0", "x6"}) {
    SCOPED_TRACE(name);
    const std::string ref = "tester/" + name;
    ProcessResult init = tovrin({"init", name + ".ipynb"}, work.path());
    ASSERT_EQ(init.status, 0) << init.out << init.err;
    EXPECT_NE(init.out.find("⚠  " + rule + "push will refuse '" + ref + "' as it is.\n" + remedy), std::string::npos)
        << init.out;
    const fs::path project = home / "data" / "notebooks" / name;
    const auto before = files_of(project);

    const std::string refusal = "✗  " + rule + "'" + ref + "' was not pushed.\n";
    for (const std::string command : {"push", "execute"}) {
      ProcessResult refused = tovrin({command}, project);
      EXPECT_EQ(refused.status, 1) << command;
      EXPECT_TRUE(refused.err.ends_with(refusal)) << command << "\n" << refused.err;
      EXPECT_EQ(refused.err.find("TOVRIN_TRACEBACK"), std::string::npos) << refused.err;
      EXPECT_TRUE(refused.out.ends_with(remedy)) << command << "\n" << refused.out;

      ProcessResult json = tovrin({"--json", command}, project);
      EXPECT_EQ(json.status, 1) << command;
      const base::Json doc = base::json::parse(json.out);
      EXPECT_EQ(doc["ok"], false) << json.out;
      EXPECT_EQ(doc["command"], command) << json.out;
      EXPECT_EQ(doc["data"], base::Json({{"reason", "REFUSED"}, {"message", rule + "'" + ref + "' was not pushed."}}));
    }
    EXPECT_EQ(files_of(project), before);
  }
  EXPECT_EQ(kaggle.count("SaveKernel"), 0u);
}

// Kaggle makes a new kernel's slug from its title: init gives the id that slug, so the kernel
// the push makes is the one status, logs and pull ask for. The folder follows the slug.
TEST_F(FirstProjectE2E, TheIdIsTheSlugKaggleMakesOfTheTitle) {
  struct Row {
    const char* name;
    const char* title;
    const char* slug;
  } rows[] = {
      {"Untitled (1).ipynb", "Untitled (1)", "untitled-1"},  // an editor's name for a copy
      {"data_analysis - v2.ipynb", "data_analysis - v2", "data-analysis-v2"},
      {"r\u00e9sum\u00e9_net.py", "r\u00e9sum\u00e9_net", "resume-net"},
      {"\u6570\u636e\u5206\u6790 analysis.py", "\u6570\u636e\u5206\u6790 analysis", "shu-ju-fen-xi-analysis"},
      {"~draft notes.ipynb", "~draft notes", "draft-notes"},  // "~" of no user names no home folder
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    ProcessResult init = tovrin({"init", r.name}, work.path());
    ASSERT_EQ(init.status, 0) << init.out << init.err;
    const fs::path project = home / "data" / "notebooks" / r.slug;
    ASSERT_TRUE(fs::exists(project / r.name)) << init.out;

    ProcessResult push = tovrin({"push"}, project);
    ASSERT_EQ(push.status, 0) << push.out << push.err;
    const base::Json sent = kaggle.requests("SaveKernel").back().json();
    EXPECT_EQ(sent["slug"], std::string("tester/") + r.slug);
    EXPECT_EQ(sent["newTitle"], r.title);
    ProcessResult status = tovrin({"status"}, project);
    EXPECT_EQ(status.status, 0) << status.out << status.err;
    EXPECT_EQ(kaggle.requests("GetKernelSessionStatus").back().json()["kernelSlug"], r.slug);
  }
}

// A name or a text for Kaggle that is not UTF-8 would reach it as another (a project made so
// could never be pushed): each is refused in one line, its bad bytes shown, before anything is
// made or sent.
TEST_F(FirstProjectE2E, TextThatIsNotUtf8IsRefusedBeforeAnythingIsMade) {
  work.write("caf\xE9.ipynb", "{}");
  work.write("bare/kernel-metadata.json", R"({"id": "tester/bare-kernel"})");
  work.write("sales-data/sub/caf\xE9.csv", "a\n");
  work.write("sales-data/.git/caf\xE9", "left out as Kaggle's client leaves it\n");
  work.write("clean-data/a.csv", "a\n");
  const std::string name_rule = "' is not UTF-8, and Kaggle takes names in UTF-8 only: give the file another name.\n";
  const std::string text_rule = "' is not UTF-8, and Kaggle takes texts in UTF-8 only: give ";
  struct Row {
    std::vector<std::string> args;
    std::string err;
  } rows[] = {
      {{"init", "caf\xE9 analysis.ipynb"}, "✗  The name 'caf\\xe9 analysis.ipynb" + name_rule},
      {{"init", "caf\xE9.ipynb", "--dir", "elsewhere"}, "✗  The name 'caf\\xe9.ipynb" + name_rule},
      {{"execute", "caf\xE9.ipynb", "--dir", "bare"}, "✗  The name 'caf\\xe9.ipynb" + name_rule},
      {{"dataset", "upload", "sales-data"}, "✗  The name 'sub/caf\\xe9.csv" + name_rule},
      {{"dataset", "upload", "clean-data", "--message", "v2 \xE9t\xE9"},
       "✗  The --message text 'v2 \\xe9t\\xe9" + text_rule + "--message another text.\n"},
      {{"dataset", "upload", "clean-data", "--title", "Caf\xE9 sales"},
       "✗  The --title text 'Caf\\xe9 sales" + text_rule + "--title another text.\n"},
      {{"paths", "set", "output_dir", "out-\xE9"},
       "✗  The path 'out-\\xe9' is not UTF-8, and the settings keep paths in UTF-8 only: choose a folder whose "
       "path is UTF-8.\n"},
  };
  for (const auto& r : rows) {
    ProcessResult run = tovrin(r.args, work.path());
    EXPECT_EQ(run.status, 1) << r.args[0];
    EXPECT_EQ(run.err, r.err) << run.out;
  }
  EXPECT_FALSE(fs::exists(home / "data" / "notebooks"));
  EXPECT_FALSE(fs::exists(work / "elsewhere"));
  EXPECT_FALSE(fs::exists(work / "bare" / "caf\xE9.ipynb"));
  EXPECT_TRUE(kaggle.requests("SaveKernel").empty());
  EXPECT_TRUE(kaggle.uploads().empty());
  EXPECT_FALSE(fs::exists(home / "config" / "config.json"));
}

TEST_F(FirstProjectE2E, APipeThatClosesEarlyEndsTheLogQuietly) {
  FakeKernel k;
  k.ref = "tester/long";
  k.states = {"COMPLETE"};
  for (int i = 0; i < 20000; ++i) k.log_events.push_back(log_event("line " + std::to_string(i) + "\n"));
  kaggle.add_kernel(k);
  for (const char* line : {"\"$0\" logs tester/long --follow | head -n 1", "\"$0\" logs tester/long | head -n 1"}) {
    ProcessResult r = shell(line, work.path());
    EXPECT_EQ(r.status, 0) << line << r.err;
    EXPECT_EQ(r.out, "line 0\n") << line;
    EXPECT_EQ(r.err, "") << line;
  }
}

}  // namespace
