// The words the shell answers itself.
#include "shell/builtins.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "base/exit.h"
#include "commands/root.h"
#include "shell_fixture.h"

namespace {

namespace fs = std::filesystem;
using shell::repl::Session;
using shell::repl::ShellEnv;

// Runs each builtin by looking its word up in the shell's own table and calling it with one
// session and environment per test. What one call leaves in the session is seen by the next, so
// the order of calls within a test matters. Tests change session or env_ directly to set up a
// case.
class Builtins : public shell_test::ShellTest {
 protected:
  // Relative words such as "link" or "proj" resolve against the working directory, so it has to be
  // the scratch home. The field below has already stored the old directory when this body runs.
  Builtins() { fs::current_path(home.path()); }
  // The working directory belongs to the whole process. It is put back here, before the base class
  // and its home folder are destroyed, so that later tests don't start in a removed folder.
  ~Builtins() override { fs::current_path(previous_cwd); }

  int run(const std::string& word, const std::vector<std::string>& args = {}) {
    return shell::repl::builtins().at(word)(session, args, env_);
  }
  bool out_has(const std::string& text) const { return out().find(text) != std::string::npos; }
  bool err_has(const std::string& text) const { return err().find(text) != std::string::npos; }

  // Must keep its initializer: read in the constructor's body after the change, it would hold the
  // scratch home instead.
  fs::path previous_cwd = fs::current_path();
  Session session;
  ShellEnv env_;
};

TEST_F(Builtins, UseSetsResolvesAndForgetsTheProject) {
  fs::create_directories(home / "real");
  fs::create_directories(home / "my data");
  fs::create_symlink(home / "real", home / "link");
  home.write("notes.txt", "x");
  const std::string cwd = fs::current_path().string();

  EXPECT_EQ(run("use"), 0);
  EXPECT_TRUE(out_has("No project set — commands run in " + cwd)) << out();

  struct Row {
    std::string word;
    fs::path project;
  } rows[] = {{"~", home.path()}, {".", cwd}, {"link", home / "real"}, {"./real/../real/", home / "real"},
              {"my data/", home / "my data"}};
  // The project kept is the resolved path, not the word typed: "link" is stored as home/real, and
  // "./real/../real/" loses its dots and its trailing slash. Each row replaces the project of the
  // row before.
  for (const Row& r : rows) {
    recapture();
    EXPECT_EQ(run("use", {r.word}), 0) << r.word;
    EXPECT_EQ(session.project, r.project) << r.word;
    EXPECT_EQ(out(), "✓  Project: " + r.project.string() + "\n");
    EXPECT_EQ(err(), "No kernel-metadata.json here yet — 'tovrin init' writes one.\n");
  }

  // The project is still "my data" from the last row, so this bare call has something to forget.
  recapture();
  EXPECT_EQ(run("use"), 0);
  EXPECT_EQ(session.project, std::nullopt);
  EXPECT_EQ(out(), "ℹ  No project set — commands run in " + cwd + "\n");  // never names what it cleared

  home.write("proj/kernel-metadata.json", "{}");
  recapture();
  EXPECT_EQ(run("use", {"proj"}), 0);
  EXPECT_EQ(err(), "");
}

TEST_F(Builtins, UseRefusesWhatIsNoFolderAndKeepsTheProject) {
  home.write("notes.txt", "x");
  // That row passes its length, 7 bytes, because a string built without it would stop at the zero
  // byte. It would then be plain "ok", a real folder, and be accepted.
  fs::create_directories(home / "ok");  // what the system would see of "ok\0/etc"
  // The first argument is the target, relative to the folder holding the link. The two links point
  // at each other, so resolving either one never reaches a folder.
  fs::create_directory_symlink("loop-b", home / "loop-a");
  fs::create_directory_symlink("loop-a", home / "loop-b");
  // This folder is never created. It only has to be still there, unchanged, after each refusal.
  session.project = home / "kept";
  const std::string cwd = fs::current_path().string();
  struct Row {
    std::vector<std::string> args;
    std::string error;
  } rows[] = {
      {{"notes.txt"}, "Not a folder: " + cwd + "/notes.txt"},
      {{"missing/x"}, "Not a folder: " + cwd + "/missing/x"},
      {{"--help"}, "Not a folder: " + cwd + "/--help"},
      {{"my", "folder"}, "use takes one folder.  Quote it if the path contains spaces."},
      // Errors of the system while resolving are reported, never raised.
      {{"loop-a"}, "loop-a: Too many levels of symbolic links"},
      {{std::string(300, 'n')}, std::string(300, 'n') + ": File name too long"},
      {{std::string("ok\0/etc", 7)}, "Not a folder: "},
  };
  for (const Row& r : rows) {
    recapture();
    EXPECT_EQ(run("use", r.args), 1) << r.error;
    // Looks for a part of the output, since the row with the zero byte gives only the start of its
    // message.
    EXPECT_NE(err().find("✗  " + r.error), std::string::npos) << err();
    EXPECT_EQ(session.project, home / "kept");
  }
}

TEST_F(Builtins, PwdShowsTheProjectAndTheRuntimeARunWouldUse) {
  EXPECT_EQ(run("pwd", {"ignored"}), 0);
  EXPECT_EQ(out(), "ℹ  No project — commands run in " + fs::current_path().string() +
                       "\n  'tovrin init <notebook>'  or  'use <folder>'  to set one\n");

  const fs::path p = home / "p";
  session.project = p;
  struct Row {
    // An empty optional leaves the file out, while "{}" writes a file holding an empty JSON
    // object.
    std::optional<std::string> metadata, runtime;
    std::string last_line;
  } rows[] = {
      {{}, {}, "  no kernel-metadata.json yet — 'tovrin init' writes one"},
      {R"({"enable_gpu": true})", {}, "  ready · runtime gpu"},
      {R"({"enable_tpu": true, "enable_gpu": true})", "not json", "  ready · runtime tpu"},
      {"{}", R"({"active": "fast", "runtimes": {}})", "  ready · runtime fast"},
      {"{}", R"({"runtimes": {}})", "  ready · runtime default"},
      {"{}", "{\"active\": \"x\\u001b]0;pwned\\u0007y\", \"runtimes\": {}}", "  ready · runtime xy"},
  };
  // With both accelerators enabled the answer is tpu, and a runtime.json that does not parse is
  // passed over. An active name is shown even when "runtimes" has no such entry. In the last row
  // the terminal sequence, from the escape to the bell character, is dropped whole, which leaves
  // "xy".
  for (const Row& r : rows) {
    // Clears the files of the row before, or a leftover runtime.json would decide the next row's
    // runtime.
    fs::remove_all(p);
    fs::create_directories(p);
    if (r.metadata) home.write("p/kernel-metadata.json", *r.metadata);
    if (r.runtime) home.write("p/runtime.json", *r.runtime);
    recapture();
    EXPECT_EQ(run("pwd"), 0);
    EXPECT_EQ(out(), "ℹ  " + p.string() + "\n" + r.last_line + "\n");
    EXPECT_EQ(fs::exists(p / "runtime.json"), r.runtime.has_value());  // never created
  }

  // A project folder gone, or gone strange, is shown and explained, never a failure.
  fs::remove_all(p);
  // Asking for the status of such a link is an error, not a plain "does not exist", so this takes
  // a different path from a missing folder.
  fs::create_directory_symlink("p", p);  // a link to itself
  recapture();
  EXPECT_EQ(run("pwd"), 0);
  EXPECT_EQ(out(), "ℹ  " + p.string() + "\n  no kernel-metadata.json yet — 'tovrin init' writes one\n");
}

TEST_F(Builtins, HelpListsTheBuiltinsTheVisibleCommandsAndTheKeys) {
  recapture({.compact = true});
  EXPECT_EQ(run("help", {"push"}), 0);
  // Compared whole, so adding, hiding or regrouping a visible command means changing this text
  // too. The word "push" given to help makes no difference to it.
  const std::string expected =
      "tovrin shell\n"
      "\n  Project\n"
      "    use <folder>   Work in <folder>: every --dir defaults to it\n"
      "    use            Forget it again\n"
      "    pwd            Show the current project, without changing it\n"
      "\n  Session\n"
      "    hints on|off   The one dim line suggesting what usually comes next\n"
      "    ui             Open the dashboard\n"
      "\n  The shell\n"
      "    help  ·  ?      This\n"
      "    exit  ·  quit   Leave (Ctrl-D does too)\n"
      "\n  Commands — everything else is a tovrin command\n"
      "    Getting started   auth  whoami  init\n"
      "    Running           execute  push  watch  status  logs  pull  run\n"
      "    Datasets          dataset\n"
      "    Configuration     runtime  paths\n"
      "    Other             notebooks  quota  convert  repl  ui\n"
      "\n    '<command> --help' explains one;  'tovrin --help' lists them all.\n"
      "\n  Typing\n"
      "    /        Opens the command palette\n"
      "    Enter    On a palette choice: puts it on the line, does not run it\n"
      "    Tab      Completes commands, options, paths and runtime names\n"
      "    Ctrl-C   Abandons the line you are typing;  Ctrl-D leaves\n";
  EXPECT_EQ(out(), expected);
  recapture({.compact = true});
  EXPECT_EQ(run("?"), 0);
  EXPECT_EQ(out(), expected);

  // A tree with nothing visible prints no row under the commands heading.
  cli::Command bare = cli::group("tovrin").add(cli::command("commands").mark_hidden());
  // Points at a local, so nothing may use env_ after this test's body ends.
  env_.group = &bare;
  recapture({.compact = true});
  run("help");
  EXPECT_NE(out().find("tovrin command\n\n    '<command> --help'"), std::string::npos) << out();
}

TEST_F(Builtins, HintsReportsOrSetsTheFlag) {
  struct Row {
    std::vector<std::string> args;
    int code;
    bool hints_after;
    std::string line;
  } rows[] = {
      {{}, 0, true, "ℹ  Next-step hints are on."},
      {{"ON"}, 0, true, "✓  Next-step hints on."},
      {{" off "}, 0, false, "✓  Next-step hints off."},
      {{}, 0, false, "ℹ  Next-step hints are off."},
      {{}, 0, false, "ℹ  Next-step hints are off."},
      {{"on", "off"}, 1, false, "✗  hints takes 'on' or 'off'."},
      {{"yes"}, 1, false, "✗  hints takes 'on' or 'off'."},
  };
  // The flag carries over from row to row. "ON" and " off " show that case and outer spaces don't
  // matter, the repeated bare call that reporting does not toggle, and the refusals that a bad
  // word leaves the flag off.
  for (const Row& r : rows) {
    recapture();
    EXPECT_EQ(run("hints", r.args), r.code);
    EXPECT_EQ(session.hints, r.hints_after);
    // Joining both streams also catches any extra text on the one that should be empty.
    EXPECT_EQ(out() + err(), r.line + "\n");
  }
}

TEST_F(Builtins, ExitAndQuitLeaveWhateverFollows) {
  EXPECT_THROW(run("exit", {"now"}), base::LeaveShell);
  EXPECT_THROW(run("quit", {"3"}), base::LeaveShell);
  // The words themselves are case-sensitive, unlike the argument of hints.
  for (const char* word : {"Exit", "HELP", "Use", "q"}) EXPECT_FALSE(shell::repl::builtins().contains(word)) << word;
}

TEST_F(Builtins, UiOpensTheDashboardOnTheLiveRecordOrRunsTheCommand) {
  EXPECT_EQ(run("ui"), 0);
  EXPECT_EQ(out(), "⚠  The dashboard is not available in this build yet.\n"
                   "Every command still works here; 'help' lists them.\n");

  Session* opened_with = nullptr;
  env_.open_dashboard = [&](Session& s) {
    opened_with = &s;
    // A value other than 0 shows that the dashboard's own result is handed back.
    return 2;
  };
  EXPECT_EQ(run("ui"), 2);
  // Comparing addresses proves that the dashboard got the live session and not a copy.
  EXPECT_EQ(opened_with, &session);

  // With words, the registered command parses them (its help, its usage errors).
  opened_with = nullptr;
  recapture();
  EXPECT_EQ(run("ui", {"--help"}), 0);
  EXPECT_NE(out().find("Usage: tovrin ui [OPTIONS]"), std::string::npos) << out();
  // A usage error gives 2 as well, the same as the fake dashboard, so only the pointer check below
  // tells the two apart.
  EXPECT_EQ(run("ui", {"--bogus"}), 2);
  EXPECT_EQ(opened_with, nullptr);
}

}  // namespace
