// The main road through the built binary against the fake Kaggle: a run that completes with
// its live log and outputs, a wait that times out, and a stop signal during the upload.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/env.h"
#include "base/file.h"
#include "base/json.h"
#include "base/text.h"
#include "e2e/samples.h"
#include "support/fake_kaggle.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using base::Json;
using testing_support::FakeKaggle;
using testing_support::ProcessResult;
using testing_support::Reply;

using e2e::NOTEBOOK;
using e2e::REF;

using e2e::event;

using e2e::has;

class ExecuteE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    home.write("proj/kernel-metadata.json", e2e::metadata_text());
    home.write("proj/analysis.ipynb", NOTEBOOK);
  }
  std::map<std::string, std::optional<std::string>> env() const {
    auto env = kaggle.env();
    env.insert({{"HOME", home.path().string()},
                {"TOVRIN_CONFIG_DIR", (home / "config").string()},
                {"TOVRIN_DATA_DIR", (home / "data").string()},
                {"KAGGLE_CONFIG_DIR", std::nullopt},
                {"TOVRIN_NO_REPL", std::nullopt},
                {"COLUMNS", "80"}});
    return env;
  }
  ProcessResult tovrin(std::vector<std::string> args) {
    return testing_support::run_tovrin(args, {.env = env(), .cwd = home / "proj", .timeout_seconds = 90});
  }
  testing_support::TempDir home;
  FakeKaggle kaggle;
};

TEST_F(ExecuteE2E, ACompletedRunStreamsItsLogPullsItsOutputsAndPutsTheNotebookBack) {
  kaggle.add_kernel({.ref = REF,
                     .states = {"RUNNING", "COMPLETE"},
                     .log_events = {event("epoch 1\n"), event("epoch 2\n")},
                     .outputs = {{.name = "model/weights.bin", .bytes = "w"},
                                 {.name = "_tovrin_progress.json",
                                  .bytes = R"({"cells": [{"cell": 1, "elapsed": 0.5, "status": "done"}]})"}}});
  ProcessResult r = tovrin({"execute", "--timeout", "10", "--interval", "1"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  for (const char* part : {"epoch 1\n", "epoch 2\n", "Execution complete!", "2 file(s) →", "    model/weights.bin\n",
                           "Cell Execution Report", "All done."}) {
    EXPECT_TRUE(has(r.out, part)) << part << "\n" << r.out;
  }
  EXPECT_EQ(base::file::read(home / "proj" / "analysis.ipynb"), NOTEBOOK);
  EXPECT_EQ(base::file::read(home / "data" / "outputs" / "tester_my-notebook" / "model" / "weights.bin"), "w");
  EXPECT_EQ(r.out.find(FakeKaggle::DEFAULT_KEY), std::string::npos);

  // The same in JSON mode: standard output carries documents only, the envelope last.
  ProcessResult json = tovrin({"--json", "execute", "--timeout", "10", "--interval", "1", "--no-cell-report"});
  ASSERT_EQ(json.status, 0) << json.err;
  std::vector<Json> docs;
  for (const auto& line : base::text::splitlines(json.out)) docs.push_back(Json::parse(line));
  ASSERT_GE(docs.size(), 3u) << json.out;
  EXPECT_EQ(docs.front(), Json({{"line", "epoch 1"}}));
  EXPECT_EQ(docs.back()["command"], "execute");
  EXPECT_EQ(docs.back()["data"]["count"], 2);
  EXPECT_TRUE(has(json.err, "All done.")) << json.err;
}

// A user's cells that only start like the tracker — a markdown cell, code cells below the first
// without the tracker's tag — are theirs: execute pushes them after its own tracker and puts the
// notebook back byte for byte, and push sends them as they are. Neither takes any out.
TEST_F(ExecuteE2E, CellsThatOnlyStartLikeTheTrackerAreTheUsersOwn) {
  auto cell = [](const char* type, const char* source) {
    Json c = {{"cell_type", type}, {"metadata", Json::object()}, {"source", source}};
    if (c["cell_type"] == "code") c.update({{"execution_count", nullptr}, {"outputs", Json::array()}});
    return c;
  };
  const Json cells = Json::array({
      cell("code", "import time"),
      cell("markdown", "# \u2500\u2500 tovrin cell tracker notes"),
      cell("code", "# \u2500\u2500 tovrin cell tracker, my own timing copy\nt0 = time.time()"),
      cell("markdown", "## Training"),
      cell("code", "# \u2500\u2500 vsn cell tracker of my other tool"),
      cell("code", "print(time.time() - t0)"),
  });
  const std::string mine = Json{{"cells", cells}, {"metadata", Json::object()}, {"nbformat", 4}}.dump(1) + "\n";
  home.write("proj/analysis.ipynb", mine);
  kaggle.add_kernel({.ref = REF, .states = {"COMPLETE"}});
  auto pushed_cells = [&] {
    return Json::parse(kaggle.requests("SaveKernel").back().json()["text"].get<std::string>())["cells"];
  };
  for (const char* command : {"execute", "push"}) {
    SCOPED_TRACE(command);
    ProcessResult r = command == std::string("execute")
                          ? tovrin({"execute", "--timeout", "10", "--interval", "1", "--no-pull"})
                          : tovrin({"push"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_FALSE(has(r.out + r.err, "Took out")) << r.out << r.err;
    EXPECT_EQ(base::file::read(home / "proj" / "analysis.ipynb"), mine);
    Json pushed = pushed_cells();
    if (command == std::string("execute")) {
      ASSERT_FALSE(pushed.empty());
      EXPECT_EQ(pushed[0]["metadata"], Json({{"tags", {"tovrin-injected"}}}));
      pushed.erase(0);
    }
    EXPECT_EQ(pushed, cells);
  }
}

// A user's own code cell that starts like the tracker, without its tag, standing first. The
// first execute or push takes nothing out: this build's mark gets the tracker above it, the
// former release's (which may be that release's tracker) goes as it is. And when a save during
// execute's upload deletes the cell above it, so that it stands first, the save keeps it.
TEST_F(ExecuteE2E, AUsersFirstCellThatStartsLikeTheTrackerIsKept) {
  auto cell = [](const char* type, const std::string& source) {
    Json c = {{"cell_type", type}, {"metadata", Json::object()}, {"source", source}};
    if (c["cell_type"] == "code") c.update({{"execution_count", nullptr}, {"outputs", Json::array()}});
    return c;
  };
  auto text = [](const Json& cells) {
    return Json{{"cells", cells}, {"metadata", Json::object()}, {"nbformat", 4}}.dump(1) + "\n";
  };
  auto pushed_cells = [&] {
    return Json::parse(kaggle.requests("SaveKernel").back().json()["text"].get<std::string>())["cells"];
  };
  kaggle.add_kernel({.ref = REF, .states = {"COMPLETE"}});
  // A short budget keeps the pause after the upload short; the run is over at the first look.
  const std::vector<std::string> execute = {"execute", "--timeout", "2", "--interval", "1", "--no-pull"};
  for (const bool former : {false, true}) {
    SCOPED_TRACE(former ? "the former release's mark" : "this build's mark");
    const Json users = cell("code", former ? "# \u2500\u2500 vsn cell tracker\nimport time"
                                           : "# \u2500\u2500 tovrin cell tracker: my own timing helpers\nimport time");
    const Json cells = Json::array({users, cell("markdown", "The end.")});
    const std::string mine = text(cells);
    for (const bool run : {true, false}) {
      SCOPED_TRACE(run ? "execute" : "push");
      home.write("proj/analysis.ipynb", mine);
      ProcessResult r = tovrin(run ? execute : std::vector<std::string>{"push"});
      ASSERT_EQ(r.status, 0) << r.out << r.err;
      EXPECT_FALSE(has(r.out + r.err, "Took out")) << r.out << r.err;
      EXPECT_EQ(base::file::read(home / "proj" / "analysis.ipynb"), mine);
      EXPECT_EQ(has(r.out, "Cell tracker injected"), run && !former) << r.out;
      Json pushed = pushed_cells();
      if (run && !former) {
        ASSERT_FALSE(pushed.empty());
        EXPECT_EQ(pushed[0]["metadata"], Json({{"tags", {"tovrin-injected"}}}));
        pushed.erase(0);
      }
      EXPECT_EQ(pushed, cells);
    }

    home.write("proj/analysis.ipynb", text(Json::array({cell("code", "scratch = 1"), users, cell("markdown", "The end.")})));
    kaggle.during("SaveKernel", [&](const auto&) { home.write("proj/analysis.ipynb", mine); });
    ProcessResult saved = tovrin(execute);
    ASSERT_EQ(saved.status, 0) << saved.out << saved.err;
    EXPECT_EQ(base::file::read(home / "proj" / "analysis.ipynb"), mine);
    EXPECT_TRUE(has(saved.out, "analysis.ipynb changed while the run was being pushed: kept your version as it is."))
        << saved.out;
  }
}

TEST_F(ExecuteE2E, AWaitThatRunsOutEndsWith124AndTheRunGoesOn) {
  kaggle.add_kernel({.ref = REF, .states = {"RUNNING"}});
  ProcessResult r = tovrin({"execute", "--timeout", "2", "--interval", "1"});
  EXPECT_EQ(r.status, 124) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "⚠  The kernel tester/my-notebook is STILL RUNNING on Kaggle.")) << r.out;
  EXPECT_EQ(kaggle.count("CancelKernelSession"), 0u);
  EXPECT_EQ(kaggle.count("ListKernelSessionOutput"), 0u);
  EXPECT_EQ(base::file::read(home / "proj" / "analysis.ipynb"), NOTEBOOK);
}

// Starts tovrin in the background with its output in files; the caller waits for it.
pid_t start(const std::vector<std::string>& args, const std::map<std::string, std::optional<std::string>>& vars,
            const fs::path& cwd, const fs::path& out) {
  auto all = base::env::snapshot();
  for (const auto& [k, v] : vars) {
    if (v) {
      all[k] = *v;
    } else {
      all.erase(k);
    }
  }
  std::vector<std::string> env_lines, argv{testing_support::tovrin_binary().string()};
  for (const auto& [k, v] : all) env_lines.push_back(k + "=" + v);
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> envp, argp;
  for (auto& l : env_lines) envp.push_back(l.data());
  for (auto& a : argv) argp.push_back(a.data());
  envp.push_back(nullptr);
  argp.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 1);
    ::dup2(fd, 2);
    int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, 0);
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::execve(argp[0], argp.data(), envp.data());
    ::_exit(127);
  }
  return pid;
}

// The child's exit status, waiting at most 30 s (then it is killed: -1).
int finish(pid_t pid) {
  for (int i = 0; i < 3000; ++i) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return -1;
}

TEST_F(ExecuteE2E, AStopSignalDuringTheUploadPutsTheNotebookBackFirst) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    kaggle.script("SaveKernel", Reply::json({{"error", ""}}).after(30));
    auto before = kaggle.count("SaveKernel");
    pid_t pid = start({"execute"}, env(), home / "proj", home / "out.txt");
    ASSERT_TRUE(kaggle.wait_for("SaveKernel", before + 1)) << "the upload never started";
    // The tracker is in while the upload hangs.
    EXPECT_TRUE(has(base::file::read(home / "proj" / "analysis.ipynb"), "tovrin cell tracker")) << sig;
    ::kill(pid, sig);
    EXPECT_EQ(finish(pid), 1) << sig << base::file::read(home / "out.txt");
    EXPECT_EQ(base::file::read(home / "proj" / "analysis.ipynb"), NOTEBOOK) << sig;
    EXPECT_FALSE(fs::exists(home / "proj" / ".analysis.ipynb.tovrin-undo")) << sig;
  }
  EXPECT_EQ(kaggle.count("GetKernelSessionStatus"), 0u);
}

}  // namespace
