// What lands on which row of a terminal when the row is not finished or the text is not ours:
// after a Ctrl-C the terminal echoed as "^C", after a question left without Enter, and when a
// name from Kaggle holds a line break. Each case looks at the screen a pseudo-terminal shows.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/file.h"
#include "e2e/samples.h"
#include "e2e/shell_prompt.h"
#include "service/zip_builder.h"
#include "support/fake_kaggle.h"
#include "support/process.h"
#include "support/pty.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::FakeKaggle;
using testing_support::PtySession;
using testing_support::Reply;
using testing_support::VirtualScreen;

constexpr const char* ROWS_REF = "tester/terminal-rows";
constexpr const char* QUESTION = "Press Enter to return to the dashboard…";

// The last visible row that starts with `prefix`, or -1.
int row_starting(const VirtualScreen& screen, std::string_view prefix) {
  for (int r = screen.rows() - 1; r >= 0; --r) {
    if (screen.row(r).rfind(prefix, 0) == 0) return r;
  }
  return -1;
}

class TerminalRows : public ::testing::Test {
 protected:
  std::unique_ptr<PtySession> open(std::vector<std::string> args) {
    return e2e::open_tovrin(dir, std::move(args), {.columns = 100, .rows = 30}, kaggle.env());
  }
  // A project whose execute follows a log that stays silent for a long while.
  void stalled_project() {
    kaggle.add_kernel({.ref = ROWS_REF,
                       .states = {"RUNNING"},
                       .log_events = {e2e::event("never shown\n")},
                       .event_delay_seconds = 600});
    fs::create_directories(dir / "proj");
    dir.write("proj/kernel-metadata.json", e2e::notebook_metadata(ROWS_REF, "Terminal rows", "run.ipynb"));
    dir.write("proj/run.ipynb", e2e::NOTEBOOK);
  }
  testing_support::TempDir dir;
  FakeKaggle kaggle;
};

// The shell's "exit 130" starts its own row whatever the command left on the last one: behind
// an echoed "^C", and (no empty row) where an erased spinner left the cursor at the start.
TEST_F(TerminalRows, TheShellsExitNoteAfterACtrlCStartsItsOwnRow) {
  kaggle.script("GetKernelSessionStatus", Reply::held(600));
  struct Row {
    const char* name;
    std::string line;
    std::string shown_before_ctrl_c;
    std::string held;       ///< a request Kaggle holds that must be under way first, if any
    std::string row_above;  ///< how the row above "exit 130" starts
  } rows[] = {
      {"a question", "auth --setup", "Kaggle username", "", "  Kaggle username: ^C"},
      {"a spinner", std::string("status ") + ROWS_REF, "Checking", "GetKernelSessionStatus", "╰"},
  };
  auto s = open({});
  int notes = 0;  // "exit 130" rows so far: the one above stays on the screen
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(e2e::wait_empty_prompt(*s));
    s->send_line(row.line);
    ASSERT_TRUE(s->wait_until(
        [&](const VirtualScreen& screen) {
          return screen.text().find(row.shown_before_ctrl_c) != std::string::npos &&
                 (row.held.empty() || kaggle.count(row.held) > 0);
        },
        row.shown_before_ctrl_c));
    s->send("\x03");
    ++notes;
    ASSERT_TRUE(s->wait_until(
        [&](const VirtualScreen& screen) {
          int seen = 0;
          for (int r = 0; r < screen.rows(); ++r) seen += screen.row(r).rfind("exit 130", 0) == 0;
          return seen >= notes;
        },
        "exit 130"));
    ASSERT_TRUE(e2e::wait_empty_prompt(*s));
    const VirtualScreen& screen = s->screen();
    int note = row_starting(screen, "exit 130");
    ASSERT_GT(note, 0) << screen.text();
    EXPECT_EQ(screen.row(note), "exit 130") << screen.text();
    EXPECT_EQ(screen.row(note - 1).rfind(row.row_above, 0), 0u) << screen.text();
  }
  s->send("\x04");
  EXPECT_EQ(s->wait_exit(), 0);
}

TEST_F(TerminalRows, TheDashboardsExitNoteAfterACtrlCInsideExecuteStartsItsOwnRow) {
  stalled_project();
  auto s = open({"ui", "--dir", (dir / "proj").string()});
  ASSERT_TRUE(s->wait_for("notebooks (1)"));
  s->send("x");
  ASSERT_TRUE(s->wait_for("streaming live logs…"));
  s->send("\x03");
  ASSERT_TRUE(s->wait_for(QUESTION));
  const VirtualScreen& screen = s->screen();
  int note = row_starting(screen, "exit 130");
  ASSERT_GT(note, 0) << screen.text();
  EXPECT_EQ(screen.row(note), "exit 130") << screen.text();
  EXPECT_EQ(screen.row(note - 1), "^C") << screen.text();
  s->send("\x04");
  EXPECT_EQ(s->wait_exit(), 0);
}

// Leaving the dashboard's question without Enter leaves the cursor at the start of the next
// row, so the shell's prompt (or any shell's) is not drawn over the question.
TEST_F(TerminalRows, LeavingTheDashboardsQuestionWithoutEnterEndsItsRow) {
  struct Row {
    const char* name;
    const char* key;
    std::string question_row;
  } rows[] = {
      {"Ctrl-D", "\x04", QUESTION},
      {"Ctrl-C", "\x03", std::string(QUESTION) + " ^C"},
  };
  fs::create_directories(dir / "empty");  // no project: execute ends at once
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto s = open({"ui", "--dir", (dir / "empty").string()});
    ASSERT_TRUE(s->wait_for("nothing attached"));
    s->send("x");
    ASSERT_TRUE(s->wait_for(QUESTION));
    s->send(row.key);
    EXPECT_EQ(s->wait_exit(), 0);
    const VirtualScreen& screen = s->screen();
    EXPECT_EQ(screen.cursor_column(), 0) << screen.text();
    EXPECT_EQ(screen.row(screen.cursor_row() - 1), row.question_row) << screen.text();
  }
}

// A file whose name holds a line break, as Kaggle may send it among a run's outputs or in a
// dataset's archive: one row of the file list on a terminal; through a pipe, one row of a run's
// outputs too, a dataset's file named by its bytes.
TEST_F(TerminalRows, AFileNameFromKaggleCannotForgeALineOfTheFileList) {
  const std::string forged = "a\n✓  All done.";
  kaggle.add_kernel({.ref = ROWS_REF, .outputs = {{.name = forged, .bytes = "x"}, {.name = "b.txt", .bytes = "y"}}});
  kaggle.add_dataset({.ref = "other/rows-data",
                      .zip = dataset_test::make_zip({{forged, "x"}, {"b.txt", "y"}}),
                      .is_private = false});
  struct Row {
    const char* name;
    std::vector<std::string> args;
    fs::path saved;     ///< where the forged name's file lands
    std::string piped;  ///< its row through a pipe
  } rows[] = {
      {"run outputs", {"pull", ROWS_REF}, dir / "data" / "outputs" / "tester_terminal-rows" / forged,
       "    a↵✓  All done.\n"},
      {"dataset files",
       {"dataset", "pull", "other/rows-data"},
       dir / "data" / "datasets" / "other" / "rows-data" / forged,
       "    " + forged + "\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto s = open(row.args);
    EXPECT_EQ(s->wait_exit(), 0);
    const VirtualScreen& screen = s->screen();
    EXPECT_GE(row_starting(screen, "    a↵✓  All done."), 0) << screen.text();
    EXPECT_GE(row_starting(screen, "    b.txt"), 0) << screen.text();
    EXPECT_EQ(row_starting(screen, "✓  All done."), -1) << screen.text();
    EXPECT_EQ(base::file::read(row.saved), "x");

    testing_support::TempDir fresh;  // a second download to the same place would ask first
    auto env = testing_support::private_home_env(fresh.path(), kaggle.env());
    auto piped = testing_support::run_tovrin(row.args, {.env = env});
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_NE(piped.out.find(row.piped), std::string::npos) << piped.out;
  }
}

}  // namespace
