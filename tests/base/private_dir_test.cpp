#include "base/private_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "base/error.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

TEST(PrivateDir, OwnerOnlyAndGoneWithItsContent) {
  testing_support::TempDir parent;
  fs::path made;
  {
    base::file::PrivateDir dir(parent.path(), "scratch-");
    made = dir.path();
    EXPECT_EQ(made.parent_path(), parent.path());
    EXPECT_EQ(made.filename().string().rfind("scratch-", 0), 0u);
    struct stat st {};
    ASSERT_EQ(::stat(made.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    fs::create_directories(made / "a/b");
    std::ofstream(made / "a/b/file") << "x";
    fs::create_symlink(parent.path(), made / "link");  // removal never follows it
  }
  EXPECT_FALSE(fs::exists(made));
  EXPECT_TRUE(fs::exists(parent.path()));
  EXPECT_THROW(base::file::PrivateDir(parent / "missing", "x-"), base::OsError);
}

}  // namespace
