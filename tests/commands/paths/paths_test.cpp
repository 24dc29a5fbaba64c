// The paths commands over a private configuration folder: what they show, what they store in
// config.json, and what they leave alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/json.h"
#include "commands/command_output.h"
#include "state/state_fixture.h"

namespace {

namespace fs = std::filesystem;
using base::Json;
using commands_test::has;
using commands_test::Line;
using commands_test::table_rows;
using commands_test::Typed;
using Rows = std::vector<std::vector<std::string>>;

class PathsCommands : public state_testing::StateTest {
 protected:
  // The default capture has no terminal to answer a question; the reset test passes one with typed
  // input.
  Line paths(std::vector<std::string> argv, ui::Capture::Options capture = {}) {
    argv.insert(argv.begin(), "paths");
    return commands_test::run_built(argv, capture);
  }
  // Parsed again on each call, so a check sees the latest write.
  Json config() const { return Json::parse(file("config.json")); }
  // Only output_dir can vary; the other two rows hold the default folders, so this fits a test
  // that hasn't set them globally.
  Rows global_rows(const std::string& output_dir) const {
    return {{"output_dir", output_dir, "Where pulled output files are saved"},
            {"datasets_dir", (data / "datasets").string(), "Where downloaded datasets are stored"},
            {"notebooks_dir", (data / "notebooks").string(), "Default workspace for new notebooks"}};
  }
  // The platform name is fixed text, so these checks expect to run on Linux.
  std::string locations() const {
    return "\nPlatform:  Linux\nConfig:    " + (cfg / "config.json").string() + "\nHistory:   " +
           (cfg / "history").string() + "\n";
  }
};

TEST_F(PathsCommands, ShowOnAFreshMachine) {
  Line l = paths({"show"});
  EXPECT_EQ(l.status, 0);
  EXPECT_TRUE(has(l.out, "Local Storage Paths")) << l.out;
  EXPECT_TRUE(has(l.out, "Global paths")) << l.out;
  EXPECT_EQ(commands_test::table_columns(l.out), (std::vector<std::string>{"Key", "Path", "Purpose"}));
  EXPECT_EQ(table_rows(l.out), global_rows((data / "outputs").string()));
  EXPECT_FALSE(has(l.out, "override")) << l.out;
  // The table's closing corner and the locations are matched as one ending, so nothing may be
  // printed between them.
  EXPECT_TRUE(l.out.ends_with("┘\n" + locations())) << l.out;
  // Showing the defaults must not write them to disk.
  EXPECT_FALSE(fs::exists(cfg / "config.json"));
}

TEST_F(PathsCommands, SetStoresTheResolvedFolderOrTheProjectChoice) {
  fs::path work = home / "work";
  fs::create_directories(work);
  // Relative values are resolved against the working folder, so with home/work current, "../out"
  // becomes home/out.
  state_testing::CwdGuard cwd(work);
  // For output_dir the word "project" is a keyword, recognised after trimming and in any case, so
  // " Project " is stored as "project". For datasets_dir the same word is an ordinary folder name
  // and becomes work/project.
  struct Row {
    const char* key;
    const char* typed;
    std::string stored;
  } rows[] = {
      {"output_dir", " Project ", "project"},
      {"datasets_dir", "project", (work / "project").string()},  // the choice is output_dir's only
      {"datasets_dir", "data", (work / "data").string()},
      {"notebooks_dir", "~/nb", (home / "nb").string()},
      {"output_dir", "../out", (home / "out").string()},
  };
  for (const auto& r : rows) {
    Line l = paths({"set", r.key, r.typed});
    EXPECT_EQ(l.status, 0) << r.typed;
    EXPECT_EQ(l.out, "✓  Set  " + std::string(r.key) + "  →  " + r.stored + "  (global)\n");
    EXPECT_EQ(config()[r.key], r.stored);
    // The keyword row is a relative path, so this looks for work/project, which isn't there
    // either.
    EXPECT_FALSE(fs::exists(r.stored)) << "folders are not created";
  }
}

TEST_F(PathsCommands, AnUnknownKeyIsRefusedWithoutWriting) {
  // Keys are matched exactly, so the upper-case spelling of a valid key is as unknown as "colour"
  // or an empty one.
  for (const char* key : {"OUTPUT_DIR", "colour", ""}) {
    Line l = paths({"set", key, "/x"});
    EXPECT_EQ(l.status, 1) << key;
    EXPECT_EQ(l.err, "✗  Unknown key '" + std::string(key) + "'.  Valid: datasets_dir, notebooks_dir, output_dir\n");
    EXPECT_EQ(l.out, "");
  }
  EXPECT_FALSE(fs::exists(cfg / "config.json"));
}

TEST_F(PathsCommands, PerKernelOverridesAreListedAndLeaveTheGlobalTable) {
  Line set = paths({"set", "output_dir", "~/o", "--kernel", "a/b"});
  EXPECT_EQ(set.out, "✓  Set  output_dir  →  " + (home / "o").string() + "  (for kernel a/b)\n");
  // A second kernel, so that the listing below has two references to join with a comma.
  paths({"set", "datasets_dir", "/d", "--kernel", "c/d"});

  Line all = paths({"show"});
  // The table still shows the default output folder although a/b has its own, as overrides don't
  // change the global rows.
  EXPECT_EQ(table_rows(all.out), global_rows((data / "outputs").string()));
  EXPECT_TRUE(has(all.out, "┘\nℹ  \nPer-kernel overrides: a/b, c/d\n  Run  'tovrin paths show --kernel <ref>'  to "
                           "inspect one\n" + locations()))
      << all.out;

  Line one = paths({"show", "--kernel", "a/b"});
  EXPECT_TRUE(has(one.out, "┘\nℹ  \nPer-kernel overrides for  a/b:\n  output_dir: " + (home / "o").string() + "\n"))
      << one.out;
  // A kernel without overrides is not an error; the output says that the global paths apply.
  Line other = paths({"show", "--kernel", "x/y"});
  EXPECT_TRUE(has(other.out, "ℹ  \nNo per-kernel overrides for  x/y  (using global paths)\n")) << other.out;

  // An empty --kernel is no kernel at all.
  EXPECT_EQ(paths({"show", "--kernel", ""}).out, all.out);
  Line global = paths({"set", "output_dir", "/g", "--kernel", ""});
  EXPECT_EQ(global.out, "✓  Set  output_dir  →  /g  (global)\n");
  EXPECT_EQ(config()["output_dir"], "/g");
  // The empty reference must not end up as an entry of its own under projects.
  EXPECT_FALSE(config()["projects"].contains(""));
}

TEST_F(PathsCommands, UnsetRemovesOneKeyOrAllOfAKernel) {
  paths({"set", "output_dir", "/o", "--kernel", "a/b"});
  paths({"set", "notebooks_dir", "/n", "--kernel", "a/b"});
  std::string before = file("config.json");

  Line none = paths({"unset", "x/y"});
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.out, "✓  Removed all path overrides for  x/y\n");
  // Unsetting a kernel that has no overrides reports success like a real removal, so only the
  // unchanged text of the file shows that nothing happened.
  EXPECT_EQ(file("config.json"), before);

  Line other_key = paths({"unset", "a/b", "--key", "datasets_dir"});
  EXPECT_EQ(other_key.out, "✓  Removed  datasets_dir  override for  a/b\n");
  // The same holds for a key the kernel never set: the message says removed, and both stored
  // overrides are still there.
  EXPECT_EQ(config()["projects"]["a/b"], Json({{"output_dir", "/o"}, {"notebooks_dir", "/n"}}));

  paths({"unset", "a/b", "--key", "output_dir"});
  EXPECT_EQ(config()["projects"]["a/b"], Json({{"notebooks_dir", "/n"}}));
  paths({"unset", "a/b", "--key", "notebooks_dir"});
  EXPECT_FALSE(config()["projects"].contains("a/b"));  // the last override takes the entry along
  EXPECT_FALSE(has(paths({"show"}).out, "a/b"));
}

TEST_F(PathsCommands, AnEmptyKeyMeansEveryOverride) {
  paths({"set", "output_dir", "/o", "--kernel", "a/b"});
  paths({"set", "datasets_dir", "/d", "--kernel", "a/b"});
  // An empty --key acts like none at all, so both overrides go and the message is the one for the
  // whole kernel.
  Line l = paths({"unset", "a/b", "--key", ""});
  EXPECT_EQ(l.status, 0);
  EXPECT_EQ(l.out, "✓  Removed all path overrides for  a/b\n");
  EXPECT_FALSE(config()["projects"].contains("a/b"));
}

TEST_F(PathsCommands, ResetAsksFirstAndDropsEveryOtherRecord) {
  paths({"set", "output_dir", "/o"});
  paths({"set", "output_dir", "/k", "--kernel", "a/b"});
  // Replaces the file with one that also holds quota records, which the two set calls above didn't
  // write, so that the reset has something besides paths to drop.
  put("config.json", R"({"output_dir": "/o", "projects": {"a/b": {"output_dir": "/k"}},)"
                     R"( "quota": {"gpu": null, "tpu": null, "resets": ""}, "quota_at_push:a/b": {}})");
  std::string before = file("config.json");

  for (const char* answer : {"n\n", ""}) {  // a no, and the end of input
    Typed typed(answer);
    Line declined = paths({"reset"}, typed.terminal());
    // Declining counts as failure with status 1, and a closed input is taken as a no and not as
    // consent.
    EXPECT_EQ(declined.status, 1);
    EXPECT_FALSE(has(declined.out, "All paths reset")) << declined.out;
    EXPECT_EQ(file("config.json"), before);
  }
  // Without a terminal the question can't be put, which gives status 2 instead of the 1 for a no.
  EXPECT_EQ(paths({"reset"}).status, 2);  // nobody to answer
  EXPECT_EQ(file("config.json"), before);

  Typed yes("y\n");
  Line asked = paths({"reset"}, yes.terminal());
  EXPECT_EQ(asked.status, 0);
  EXPECT_EQ(asked.out, "✓  All paths reset to defaults.\n");
  Json defaults = {{"output_dir", (data / "outputs").string()},
                   {"datasets_dir", (data / "datasets").string()},
                   {"notebooks_dir", (data / "notebooks").string()},
                   {"projects", Json::object()}};
  // The whole document is compared, so a quota record left behind would fail, as would a missing
  // empty projects object.
  EXPECT_EQ(config(), defaults);

  // Puts the full set of records back, since the first reset already removed them and --yes would
  // otherwise have nothing to show.
  put("config.json", before);
  Line flagged = paths({"reset", "--yes"});
  EXPECT_EQ(flagged.status, 0);
  EXPECT_EQ(config(), defaults);
}

TEST_F(PathsCommands, JsonModeKeepsStandardOutputEmpty) {
  // Includes a refused key, so errors are held to the same rule as results. The reset needs --yes
  // because nobody is there to answer.
  for (const auto& argv : std::vector<std::vector<std::string>>{{"--json", "paths", "show"},
                                                                 {"--json", "paths", "set", "output_dir", "/o"},
                                                                 {"--json", "paths", "set", "bad", "/o"},
                                                                 {"--json", "paths", "unset", "a/b"},
                                                                 {"--json", "paths", "reset", "--yes"}}) {
    Line l = commands_test::run_built(argv);
    EXPECT_EQ(l.out, "") << argv[2];
    EXPECT_NE(l.err, "") << argv[2];
  }
}

}  // namespace
