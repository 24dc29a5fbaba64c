// A later archive entry of a name replacing the file the pull wrote there, through the built
// binary, as another process of the user's puts a file of its own at that name at the very
// moment the earlier one goes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "service/zip_builder.h"
#include "support/fake_kaggle.h"
#include "support/faults.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// The file put there is never deleted: what goes is looked at again once it is taken aside, and
// anything but the pull's own goes back. It stays in the scratch folder, named, and is not saved.
TEST(PullRace, AFileSwappedInAsAnEarlierEntryGoesIsKept) {
  testing_support::TempDir home;
  testing_support::FakeKaggle kaggle;
  kaggle.add_dataset({.ref = "other/dups",
                      .zip = dataset_test::make_zip({{"dup.csv", "first"}, {"other.csv", "o"}, {"dup.csv", "second"}}),
                      .is_private = false});
  home.write("theirs.csv", "theirs");
  fs::create_hard_link(home / "theirs.csv", home / "proof.csv");
  const fs::path dest = home / "proj";
  const auto pulled = testing_support::run_tovrin(
      {"dataset", "pull", "other/dups", "--dest", dest.string()},
      {.env = testing_support::swap_on_name("dup.csv", home / "theirs.csv",
                                            testing_support::private_home_env(home.path(), kaggle.env())),
       .cwd = home.path()});
  EXPECT_EQ(pulled.status, 0) << pulled.out << pulled.err;
  EXPECT_FALSE(fs::exists(home / "theirs.csv"));  // it was swapped in
  EXPECT_EQ(fs::hard_link_count(home / "proof.csv"), 2u) << pulled.out;
  EXPECT_FALSE(fs::exists(dest / "dup.csv")) << pulled.out;
  EXPECT_EQ(home.read("proj/other.csv"), "o");
  EXPECT_NE(pulled.out.find("/unpacked/dup.csv  — not the download's."), std::string::npos) << pulled.out;
}

// A file put into a folder of the download's after the folder was looked at, just before the
// folder moves in whole, comes along with it: it is named where it stands, as not the
// download's, with its bytes.
TEST(PullRace, AFileThatCameIntoAFolderAsItMovedIsNamedAndKept) {
  testing_support::TempDir home;
  testing_support::FakeKaggle kaggle;
  kaggle.add_dataset({.ref = "other/iris", .zip = dataset_test::make_zip({{"a.csv", "v1"}, {"sub/b.csv", "v1"}}),
                      .is_private = false});
  home.write("theirs.csv", "theirs");
  const fs::path dest = home / "proj";
  const auto env = testing_support::private_home_env(home.path(), kaggle.env());
  const auto pulled = testing_support::run_tovrin(
      {"dataset", "pull", "other/iris", "--dest", dest.string()},
      {.env = testing_support::swap_on_name("sub", home / "theirs.csv", env, "theirs.csv"), .cwd = home.path()});
  EXPECT_EQ(pulled.status, 0) << pulled.out << pulled.err;
  ASSERT_FALSE(fs::exists(home / "theirs.csv"));  // it was put there
  EXPECT_EQ(home.read("proj/sub/b.csv"), "v1");
  EXPECT_NE(pulled.out.find("Kept  " + (dest / "sub/theirs.csv").string() + "  — not the download's."),
            std::string::npos)
      << pulled.out;
  EXPECT_EQ(home.read("proj/sub/theirs.csv"), "theirs");
}

// Another's file put in the place of a download's file in the scratch folder after its last look,
// just before it moves in: once moved it is looked at where it stands, and it goes back where it
// came from, named; over an earlier download, the file it took out returns to its name.
TEST(PullRace, AFileSwappedInJustBeforeItsMoveGoesBackAndIsKept) {
  for (const bool again : {false, true}) {
    SCOPED_TRACE(again ? "over an earlier download" : "a first pull");
    testing_support::TempDir home;
    testing_support::FakeKaggle kaggle;
    const fs::path dest = home / "proj";
    const auto env = testing_support::private_home_env(home.path(), kaggle.env());
    if (again) {
      kaggle.add_dataset({.ref = "other/iris", .zip = dataset_test::make_zip({{"a.csv", "v1"}}), .is_private = false});
      const auto first = testing_support::run_tovrin({"dataset", "pull", "other/iris", "--dest", dest.string()},
                                                     {.env = env, .cwd = home.path()});
      ASSERT_EQ(first.status, 0) << first.out << first.err;
    }
    kaggle.add_dataset({.ref = "other/iris", .zip = dataset_test::make_zip({{"a.csv", "v2"}}), .is_private = false});
    home.write("victim.csv", "victim");
    fs::create_hard_link(home / "victim.csv", home / "proof.csv");
    const auto pulled = testing_support::run_tovrin(
        {"dataset", "pull", "other/iris", "--dest", dest.string()},
        {.env = testing_support::swap_on_name("a.csv", home / "victim.csv", env), .cwd = home.path()});
    EXPECT_EQ(pulled.status, 0) << pulled.out << pulled.err;
    ASSERT_FALSE(fs::exists(home / "victim.csv"));  // it was swapped in
    EXPECT_EQ(fs::hard_link_count(home / "proof.csv"), 2u);
    if (again) {
      EXPECT_EQ(home.read("proj/a.csv"), "v1");
    } else {
      EXPECT_FALSE(fs::exists(dest / "a.csv")) << pulled.out;
    }
    EXPECT_NE(pulled.out.find("/unpacked/a.csv  — not the download's."), std::string::npos) << pulled.out;
  }
}

}  // namespace
