// A download's temp file is locked while the download runs: a sweep of the folder keeps it then,
// and takes it once the download was killed.
#include "kaggle/temp_file.h"

#include <gtest/gtest.h>

#include "base/file.h"
#include "support/left_behind.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::size_t files_in(const fs::path& dir) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

TEST(DownloadTempFile, KeptWhileTheDownloadRunsSweptOnceKilled) {
  testing_support::TempDir dir;
  testing_support::ForkedHolder download([&] {
    kaggle::TempFile temp(dir / "model.bin");
    temp.append("the first half");
    testing_support::hold_here();
  });
  ASSERT_EQ(files_in(dir.path()), 1u);
  base::file::remove_orphan_temps_below(dir.path());
  EXPECT_EQ(files_in(dir.path()), 1u);
  download.kill();
  base::file::remove_orphan_temps_below(dir.path());
  EXPECT_EQ(files_in(dir.path()), 0u);

  {
    kaggle::TempFile temp(dir / "done.csv");
    temp.append("a,b\n");
    temp.move_to(dir / "done.csv");
  }
  base::file::remove_orphan_temps_below(dir.path());
  EXPECT_EQ(dir.read("done.csv"), "a,b\n");
  EXPECT_EQ(files_in(dir.path()), 1u);
}

// A download that ends without its file removes the temp file only while the name still leads
// to it: a file someone put at that name meanwhile is theirs and stays.
TEST(DownloadTempFile, AFilePutAtItsNameMeanwhileIsLeftAlone) {
  testing_support::TempDir dir;
  dir.write("theirs", "their bytes");
  fs::path name;
  {
    kaggle::TempFile temp(dir / "model.bin");
    temp.append("half");
    for (const auto& e : fs::directory_iterator(dir.path())) {
      if (e.path().filename().string().starts_with("model.bin.")) name = e.path();
    }
    ASSERT_FALSE(name.empty());
    fs::rename(dir / "theirs", name);
  }
  EXPECT_EQ(dir.read(name), "their bytes");
}

}  // namespace
