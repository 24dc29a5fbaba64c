// Running a line inside the process: the project default on --dir, and every ending as a code.
#include "shell/dispatch.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "commands/main.h"
#include "commands/root.h"
#include "commands/tree_harness.h"
#include "shell_fixture.h"
#include "ui/output.h"

namespace {

using shell::dispatch::build_default_map;
using shell::dispatch::dispatch;
using shell_test::Seen;

class Dispatch : public shell_test::ShellTest {};

TEST_F(Dispatch, ProjectDefaultFollowsTheWordsAsTyped) {
  const cli::Command root = commands::build_root();
  const std::string P = "/home/me/train";
  base::Json push = {{"push", {{"folder", P}}}};
  struct Row {
    std::vector<std::string> words;
    base::Json expected;
  } rows[] = {
      {{"push", "--dir", "x"}, push},
      {{"push", "nonsense"}, push},
      {{"runtime", "use", "gpu"}, {{"runtime", {{"use", {{"folder", P}}}}}}},
      {{"init", "nb.ipynb"}, base::Json::object()},
      {{"init", "--dir", "y"}, base::Json::object()},
      {{"notebooks"}, base::Json::object()},
      {{"list"}, base::Json::object()},
      {{"runtime"}, base::Json::object()},
      {{"runtime", "nonsense"}, base::Json::object()},
      {{"--json", "push"}, base::Json::object()},
      {{}, base::Json::object()},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(build_default_map(root, r.words, P), r.expected) << base::text::join(r.words, " ");
  }
  EXPECT_EQ(build_default_map(root, {"push"}, std::nullopt), base::Json::object());
  EXPECT_EQ(build_default_map(root, {"push"}, std::filesystem::path()), base::Json::object());
}

TEST_F(Dispatch, ProjectReachesDirButNeverBeatsATypedOneNorReachesInit) {
  Seen seen;
  const cli::Command tree = shell_test::stand_in_tree(seen);
  const std::filesystem::path P = home / "proj";
  EXPECT_EQ(dispatch({"push"}, {.project = P, .group = &tree}), 0);
  EXPECT_EQ(dispatch({"push", "--dir", "x"}, {.project = P, .group = &tree}), 0);
  EXPECT_EQ(dispatch({"runtime", "use", "gpu"}, {.project = P, .group = &tree}), 0);
  EXPECT_EQ(dispatch({"init", "t"}, {.project = P, .group = &tree}), 0);
  EXPECT_EQ(dispatch({"push"}, {.group = &tree}), 0);
  EXPECT_EQ(seen.folders, (std::vector<std::string>{P.string(), "x", P.string(), ".", "."}));
}

TEST_F(Dispatch, ContextObjectKeepsWhatTheCommandWroteEvenWhenItFailed) {
  Seen seen;
  const cli::Command tree = shell_test::stand_in_tree(seen);
  cli::Handback back;
  EXPECT_EQ(dispatch({"init", "made", "--status", "1"}, {.group = &tree, .obj = &back}), 1);
  EXPECT_EQ(back.at("project"), "made");
}

TEST_F(Dispatch, RetiredNameRunsItsCommandWithOneNotice) {
  cli::Command tree = commands::build_root();
  std::vector<commands_test::Call> calls;
  commands_test::record_commands(tree, calls);
  EXPECT_EQ(dispatch({"list"}, {.project = home.path(), .group = &tree}), 0);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].path, "tovrin list");
  std::string e = err();
  size_t first = e.find("DeprecationWarning");
  ASSERT_NE(first, std::string::npos) << e;
  EXPECT_EQ(e.find("DeprecationWarning", first + 1), std::string::npos) << e;
}

TEST_F(Dispatch, JsonModeLastsForItsOwnLineOnly) {
  cli::Command tree = commands::build_root();
  std::vector<commands_test::Call> calls;
  commands_test::record_commands(tree, calls);
  EXPECT_EQ(dispatch({"--json", "push"}, {.group = &tree}), 0);
  EXPECT_EQ(calls.size(), 1u);
  EXPECT_FALSE(ui::is_json());
}

// The one-shot entry and the shell map every ending through one function: the same status
// and report, except that the shell makes Ctrl-C a quiet 130.
TEST_F(Dispatch, EveryEndingBecomesTheOneShotCodeAndReport) {
  struct Row {
    const char* kind;
    int shell;
    int one_shot;
    const char* err;  // part of what both print on standard error
  } rows[] = {
      {"returns-3", 3, 3, ""},
      {"exit", 0, 0, ""},
      {"exit-3", 3, 3, ""},
      {"exit-minus-1", -1, -1, ""},
      {"exit-300", 300, 300, ""},
      {"exit-message", 1, 1, "❌  Kaggle refused the request\n    try later\n"},
      {"refused", 1, 1, "✗  Notebook not found: /work/nb.ipynb\n"},
      {"framework-exit-3", 3, 3, ""},
      {"interrupt", 130, 1, ""},
      {"ctrl-c-at-question", 130, 1, ""},
      {"declined", 1, 1, "Aborted.\n"},
      {"end-of-input", 1, 1, "Aborted.\n"},
      {"usage", 2, 2, "Usage: tovrin end [OPTIONS] KIND"},
      {"needs-answer", 2, 2, "Overwrite train.ipynb?  — and there is nobody here to answer it."},
      {"failure", 1, 1, "disk on fire"},
      {"odd-throw", 1, 1, "TOVRIN_TRACEBACK=1"},
  };
  Seen seen;
  const cli::Command tree = shell_test::stand_in_tree(seen);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.kind);
    recapture();
    EXPECT_EQ(dispatch({"end", r.kind}, {.group = &tree}), r.shell);
    std::string shell_err = err();
    EXPECT_EQ(out(), "");
    recapture();
    EXPECT_EQ(commands::main(tree, {"end", r.kind}), r.one_shot);
    std::string one_shot_err = err();
    EXPECT_NE(shell_err.find(r.err), std::string::npos) << shell_err;
    if (r.shell == 130) {
      EXPECT_EQ(shell_err, "");
      EXPECT_EQ(one_shot_err, "Aborted.\n");
    } else {
      EXPECT_EQ(shell_err, one_shot_err);
    }
  }
  recapture();
  dispatch({"end", "exit-message"}, {.group = &tree});
  EXPECT_EQ(err(), "❌  Kaggle refused the request\n    try later\n");  // exactly, unstyled
}

TEST_F(Dispatch, UnexpectedFailureGivesTheFullTraceWhenAskedFor) {
  Seen seen;
  const cli::Command tree = shell_test::stand_in_tree(seen);
  EXPECT_EQ(dispatch({"end", "failure"}, {.group = &tree}), 1);
  EXPECT_NE(err().find("disk on fire"), std::string::npos);
  EXPECT_EQ(err().find("second line"), std::string::npos);
  EXPECT_TRUE(shell::dispatch::traceback_enabled() == false);

  env.set(std::string(shell::dispatch::TRACEBACK_ENV_VAR), "1");
  recapture();
  EXPECT_EQ(dispatch({"end", "failure"}, {.group = &tree}), 1);
  EXPECT_NE(err().find("second line"), std::string::npos) << err();
  EXPECT_EQ(err().find("TOVRIN_TRACEBACK=1"), std::string::npos) << err();
}

}  // namespace
