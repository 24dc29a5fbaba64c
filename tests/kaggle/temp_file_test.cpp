// A download's temp file is locked while the download runs: a sweep of the folder keeps it then,
// and takes it once the download was killed.
#include "kaggle/temp_file.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/file.h"
#include "support/left_behind.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// The folders this program syncs while a test watches, each with what the watched file held
// at that moment.
struct FolderSyncs {
  std::mutex mutex;
  fs::path watched;
  std::vector<std::pair<fs::path, std::string>> seen;
};
std::atomic<FolderSyncs*> g_folder_syncs{nullptr};

void note_sync(int fd) {
  FolderSyncs* syncs = g_folder_syncs;
  struct stat st {};
  if (!syncs || ::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) return;
  std::error_code ec;
  fs::path folder = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
  std::lock_guard lock(syncs->mutex);
  syncs->seen.emplace_back(std::move(folder), base::file::read_if_exists(syncs->watched).value_or("(none)"));
}

}  // namespace

// Every fsync of this test program passes here, so a test sees the ones the code under it makes.
extern "C" int fsync(int fd) {
  using Fsync = int (*)(int);
  static const auto next = reinterpret_cast<Fsync>(::dlsym(RTLD_NEXT, "fsync"));
  note_sync(fd);
  return next(fd);
}

namespace {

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

// A download reported done survives a power cut: once its file is renamed into place, the
// folder that holds the new name is synced too.
TEST(DownloadTempFile, ItsFolderIsSyncedOnceItIsInPlace) {
  testing_support::TempDir dir;
  FolderSyncs syncs;
  syncs.watched = dir / "out/model.bin";
  fs::create_directories(dir / "out");
  {
    kaggle::TempFile temp(syncs.watched);
    temp.append("weights");
    g_folder_syncs = &syncs;
    temp.move_to(syncs.watched);
    g_folder_syncs = nullptr;
  }
  using Seen = std::vector<std::pair<fs::path, std::string>>;
  EXPECT_EQ(syncs.seen, (Seen{{fs::canonical(dir / "out"), "weights"}}));
}

}  // namespace
