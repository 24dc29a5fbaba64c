// A folder is reached again by the way it was reached before only while every folder and link on
// that way is the very entry it was: a link there from the start is followed, one put in since is not.
#include <gtest/gtest.h>

#include <functional>

#include "base/folder_way.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

TEST(FolderWay, ReachesTheFolderOnlyThroughTheEntriesItWentThrough) {
  struct Case {
    const char* name;
    const char* path;  ///< the way taken, inside the temp folder
    std::function<void(const TempDir&)> meanwhile;
    bool reached;
  };
  const Case cases[] = {
      {"nothing changed", "real/sub/deeper", [](const TempDir&) {}, true},
      {"through a link there from the start", "link/sub/deeper", [](const TempDir&) {}, true},
      {"a folder on the way swapped for a link to its moved self", "real/sub/deeper",
       [](const TempDir& t) {
         fs::rename(t / "real/sub", t / "real/sub.moved");
         fs::create_directory_symlink(t / "real/sub.moved", t / "real/sub");
       },
       false},
      {"a link on the way put anew, leading to a look-alike", "link/sub/deeper",
       [](const TempDir& t) {
         fs::create_directories(t / "other/sub/deeper");
         fs::remove(t / "link");
         fs::create_directory_symlink(t / "other", t / "link");
       },
       false},
      {"the folder moved away and another made in its place", "real/sub/deeper",
       [](const TempDir& t) {
         fs::rename(t / "real/sub/deeper", t / "real/sub/deeper.moved");
         fs::create_directory(t / "real/sub/deeper");
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir t;
    fs::create_directories(t / "real/sub/deeper");
    fs::create_directory_symlink(t / "real", t / "link");
    const auto way = base::file::FolderWay::of(t / c.path);
    ASSERT_TRUE(way);
    const auto before = way->reach();
    ASSERT_TRUE(before);
    c.meanwhile(t);
    const auto after = way->reach();
    EXPECT_EQ(after.has_value(), c.reached);
    if (after) {
      EXPECT_EQ(after->id(), before->id());
    }
  }
}

TEST(FolderWay, ALinkAtTheLastPartIsNoWay) {
  TempDir t;
  fs::create_directories(t / "real");
  fs::create_directory_symlink(t / "real", t / "link");
  EXPECT_FALSE(base::file::FolderWay::of(t / "link"));
  EXPECT_TRUE(base::file::FolderWay::of(t / "link/."));  // the folder it leads to, named as such
}

}  // namespace
