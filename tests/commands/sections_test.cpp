// The root help's sectioned command listing.
#include "commands/sections.h"

#include <gtest/gtest.h>

#include "support/env_guard.h"
#include "tree_harness.h"

namespace {

using Sections = commands::Sections;

// Checks the grouping alone, without a command tree. No names give no sections at all, not a set
// of empty ones.
TEST(CommandSections, GroupsEveryNameOnce) {
  EXPECT_EQ(commands::command_sections({}), Sections{});
  // "ui" is handed in twice and must come out once. "auth" is handed in third, yet its section
  // comes first, so the order of the sections does not depend on the input.
  EXPECT_EQ(commands::command_sections({"ui", "zzz", "auth", "ui"}),
            (Sections{{"Getting started", {"auth"}}, {"Other", {"ui", "zzz"}}}));
  // Unclaimed names follow the claimed ones of "Other", in the order handed in.
  EXPECT_EQ(commands::command_sections({"zeta", "quota", "alpha"}), (Sections{{"Other", {"quota", "zeta", "alpha"}}}));
}

// The root help of the shipped tree, from the first section heading on.
std::string listing(const cli::Command& tree) {
  // Fixes the width at 80 columns, since the expected texts contain summaries cut and wrapped to
  // that width.
  testing_support::EnvGuard env;
  env.set("COLUMNS", "80");
  ui::Capture cap;
  commands::main(tree, {"--help"});
  std::string help = cap.out();
  // Keeps the line break before the heading, so the blank line above it is compared too. The tree
  // must still show a command under "Getting started": otherwise find returns npos and substr
  // throws std::out_of_range.
  return help.substr(help.find("\nGetting started:"));
}

// Compares the whole listing, so a new command or a changed summary has to be entered here. The
// help starts in the same column in every section, set by the longest name: two blanks, the nine
// letters of "notebooks" and two more blanks make 13.
TEST(RootListing, FiveSectionsInOrderWithOneHelpColumn) {
  ui::Capture cap;
  cli::Command tree = commands::build_root();
  EXPECT_EQ(listing(tree),
            "\n"
            "Getting started:\n"
            "  auth       Manage Kaggle credentials and the local session.\n"
            "  whoami     Print the authenticated Kaggle username.\n"
            "  init       Scaffold a local notebook + kernel-metadata.json for Kaggle.\n"
            "\n"
            "Running:\n"
            "  execute    Run a local notebook or Python script on Kaggle using the...\n"
            "  push       Push the local notebook or script to Kaggle and start a run.\n"
            "  watch      Poll until a Kaggle kernel finishes, showing live status.\n"
            "  status     Show the current run status of a kernel.\n"
            "  logs       Print the log output of a kernel run.\n"
            "  pull       Download output files from a kernel run.\n"
            "  run        Full cycle: push notebook → wait → pull outputs to local...\n"
            "             (DEPRECATED: use 'tovrin execute' instead)\n"
            "\n"
            "Datasets:\n"
            "  dataset    Download and manage Kaggle datasets on your local machine.\n"
            "\n"
            "Configuration:\n"
            "  runtime    Manage compute runtimes (CPU / GPU / TPU) for a notebook.\n"
            "  paths      View and configure where files are stored on this machine.\n"
            "\n"
            "Other:\n"
            "  notebooks  List your Kaggle notebooks.\n"
            "  quota      Show remaining weekly GPU and TPU quota on your Kaggle account.\n"
            "  convert    Convert a plain .py script to a .ipynb notebook.\n"
            "  repl       Start the interactive shell.\n"
            "  ui         Open the live dashboard.\n");
}

TEST(RootListing, UnclaimedCommandsAndEmptySections) {
  ui::Capture cap;
  cli::Command tree = commands::build_root();
  // "zz" is added before "aa" but must be listed after it. command_sections keeps unclaimed names
  // in the order handed in, so the alphabetical order seen here is made outside it.
  tree.commands.push_back(cli::command("zz", {cli::para("Last.")}));
  tree.commands.push_back(cli::command("aa", {cli::para("First.")}));
  // A deprecated command whose summary is empty shows the mark alone; one that says so itself
  // gets no second mark.
  tree.commands.push_back(cli::command("bb").mark_deprecated());
  // The summary already begins with "Deprecated", so the advice passed to mark_deprecated is not
  // shown either.
  tree.commands.push_back(cli::command("cc", {cli::para("Deprecated: use dd.")}).mark_deprecated("use dd"));
  // dataset is the only command of its section, so taking it out must remove the "Datasets:"
  // heading too.
  for (const char* name : {"dataset"}) std::erase_if(tree.commands, [&](const cli::Command& c) { return c.name == name; });
  std::string l = listing(tree);
  EXPECT_EQ(l.find("Datasets:"), std::string::npos);
  EXPECT_TRUE(l.ends_with("  ui         Open the live dashboard.\n"
                          "  aa         First.\n"
                          "  bb         (DEPRECATED)\n"
                          "  cc         Deprecated: use dd.\n"
                          "  zz         Last.\n"))
      << l;
}

TEST(RootListing, NoVisibleCommandWritesNoSection) {
  ui::Capture cap;
  cli::Command tree = commands::build_root();
  // Hides the commands but leaves them in the tree, so the help has to skip them itself. listing()
  // cannot be used here, as there is no first heading for it to find; the text must end with the
  // options.
  for (auto& c : tree.commands) c.hidden = true;
  testing_support::EnvGuard env;
  env.set("COLUMNS", "80");
  commands::main(tree, {"--help"});
  EXPECT_TRUE(cap.out().ends_with("  -h, --help     Show this message and exit.\n")) << cap.out();
}

}  // namespace
