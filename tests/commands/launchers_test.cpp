// The shell and dashboard launchers and the terminal test they share with the bare call.
#include <gtest/gtest.h>

#include "commands/terminal_check.h"
#include "commands/ui_cmd.h"
#include "support/env_guard.h"
#include "support/temp_dir.h"
#include "tree_harness.h"

namespace {

using testing_support::EnvGuard;

// An empty optional leaves the variable unset. TOVRIN_NO_REPL blocks the shell unless it is unset,
// empty or an "off" or "false" in whatever case, spaces around it ignored; TERM is compared with
// "dumb" just as loosely, and may be unset.
TEST(TerminalCheck, VariablesAndTerminals) {
  struct Row {
    std::optional<std::string> no_repl;
    std::optional<std::string> term;
    bool in_tty, out_tty, ok;
  } rows[] = {
      {std::nullopt, "xterm-256color", true, true, true},
      {" OFF ", "xterm", true, true, true},
      {"FALSE", std::nullopt, true, true, true},
      {"", "xterm", true, true, true},
      {"1", "xterm", true, true, false},
      {"yes", "xterm", true, true, false},
      {"anything", "xterm", true, true, false},
      {std::nullopt, "dumb", true, true, false},
      {std::nullopt, " Dumb ", true, true, false},
      {std::nullopt, "xterm", false, true, false},  // standard input from a pipe
      {std::nullopt, "xterm", true, false, false},  // standard output to a file
  };
  for (const auto& r : rows) {
    EnvGuard env;
    // Both variables are set or cleared for each row, so the environment the tests run in cannot
    // decide a result.
    r.no_repl ? env.set("TOVRIN_NO_REPL", *r.no_repl) : env.unset("TOVRIN_NO_REPL");
    r.term ? env.set("TERM", *r.term) : env.unset("TERM");
    EXPECT_EQ(commands::interactive_ok(r.in_tty, r.out_tty), r.ok) << r.no_repl.value_or("-") << r.term.value_or("-");
  }
}

TEST(ReplLauncher, RefusesOffATerminal) {
  // The bare call prints the help with 2; repl refuses with 1 and says why.
  commands_test::Line l = commands_test::run_line({"repl"}, false);
  EXPECT_EQ(l.status, 1);
  EXPECT_EQ(l.out, "");
  EXPECT_EQ(l.err,
            "✗  No usable terminal — the shell needs one.\n"
            "It wants a terminal on stdin and stdout, TERM other than 'dumb', and TOVRIN_NO_REPL unset.\n"
            "Run a single command instead:  tovrin <command>\n");
}

TEST(UiLauncher, HandsTheDashboardAnAbsoluteFolder) {
  testing_support::TempDir home;
  std::filesystem::create_directory(home / "proj");
  EnvGuard env;
  env.set("HOME", home.path().string());
  // The temporary folder may itself be reached through a link, so the expected paths start from
  // its resolved form.
  std::filesystem::path canonical_home = std::filesystem::canonical(home.path());
  EXPECT_EQ(commands::ui_cmd::project_path("~/proj"), canonical_home / "proj");
  // std::filesystem::canonical throws on a path that does not exist; project_path must still
  // answer, resolving the part that exists and keeping the rest.
  EXPECT_EQ(commands::ui_cmd::project_path("~/missing/x"), canonical_home / "missing" / "x");
  EXPECT_EQ(commands::ui_cmd::project_path("."), std::filesystem::canonical(std::filesystem::current_path()));

  // Stays empty unless the dashboard is called, so the ASSERT_TRUE below tells a launcher that
  // never opened it from one that passed wrong values, and guards the reads after it.
  std::optional<std::pair<std::filesystem::path, long long>> opened;
  commands::FrontEnds fronts{.dashboard = [&](const cli::Command& root, const std::filesystem::path& p, long long i) {
    EXPECT_EQ(root.name, "tovrin");
    opened = {p, i};
    // A status other than 0 or 1, to show that main hands back the dashboard's own result.
    return 2;
  }};
  ui::Capture cap;
  cli::Command tree = commands::build_root(fronts);
  EXPECT_EQ(commands::main(tree, {"ui", "--dir", "~/proj", "--interval", "5"}), 2);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->first, canonical_home / "proj");
  EXPECT_EQ(opened->second, 5);
}

// The line expected here carries no "✗" mark, unlike the refusal of repl above, though both end
// with 1.
TEST(UiLauncher, WithoutADashboardSaysItIsNotBuilt) {
  commands_test::Line l = commands_test::run_line({"ui"}, false);
  EXPECT_EQ(l.status, 1);
  EXPECT_EQ(l.err, "'tovrin ui' is not built yet.\n");
}

}  // namespace
