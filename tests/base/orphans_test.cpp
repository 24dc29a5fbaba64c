// What a killed process leaves — the temp files of its writes, its lock files — goes at the
// next sweep, however fresh; what a live process still holds, and the user's own files of
// similar names, stay.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <climits>
#include <fstream>
#include <set>

#include "base/file.h"
#include "base/file_lock.h"
#include "base/temp.h"
#include "support/left_behind.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ForkedHolder;
using testing_support::hold_here;
using testing_support::TempDir;

// Every entry below `dir`, relative to it.
std::set<std::string> entries_below(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) out.insert(e.path().lexically_relative(dir).string());
  return out;
}

std::set<std::string> without(std::set<std::string> all, const std::set<std::string>& gone) {
  for (const auto& name : gone) all.erase(name);
  return all;
}

// A writer that made its temp file beside `target` and stays alive holding it.
ForkedHolder live_writer(const fs::path& target) {
  return ForkedHolder([target] {
    const auto temp = base::file::Temp::file_beside(target, 0600);
    hold_here();
  });
}

TEST(OrphanTemps, OnlyTempsNoLiveWriterHoldsGo) {
  TempDir dir;
  dir.write("session.json", "{}");
  dir.write("notes.json.0123456789.tmp", "not beside one of the files");
  dir.write("session.json.short.tmp", "not our naming");
  dir.write("session.json.ABCDEFGHIJ.tmp", "not our naming");
  dir.write("config.json.k1lled_wrt.tmp", "our naming, but never made by us");
  fs::create_directory(dir / "config.json.dir4567890.tmp");
  fs::create_symlink(dir / "session.json", dir / "session.json.link567890.tmp");
  const auto users = entries_below(dir.path());

  // A write the file-size limit stopped (by default the process dies mid-write), a writer
  // killed with its temp file open, and one whose temp file no process holds any more.
  ForkedHolder cut([&] {
    rlimit limit{4, 4};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::signal(SIGXFSZ, SIG_DFL);
    base::file::write_atomic(dir / "session.json", "{\"username\": \"ada\"}");
  });
  EXPECT_EQ(cut.kill(), 128 + SIGXFSZ);
  live_writer(dir / "config.json").kill();
  testing_support::killed_write_temp(dir / "config.json");
  const auto left = without(entries_below(dir.path()), users);
  ASSERT_EQ(left.size(), 3u);

  ForkedHolder live = live_writer(dir / "session.json");
  const auto held = without(without(entries_below(dir.path()), users), left);
  ASSERT_EQ(held.size(), 1u);

  base::file::remove_orphan_temps(dir.path(), {"session.json", "config.json"});
  auto kept = users;
  kept.insert(*held.begin());
  EXPECT_EQ(entries_below(dir.path()), kept);

  live.kill();
  base::file::remove_orphan_temps(dir.path(), {"session.json", "config.json"});
  EXPECT_EQ(entries_below(dir.path()), users);
  EXPECT_EQ(dir.read("session.json"), "{}");
}

// A name too long to take the temp's tail whole has its temps named after its start: they are
// still its own to sweep.
TEST(OrphanTemps, ALongNamesTempsGoToo) {
  std::string han;
  for (int i = 0; i < 83; ++i) han += "\u6c49";
  for (const std::string& name : {std::string(249, 'a') + ".ipynb", han + ".ipynb", "." + han + ".ipy"}) {
    SCOPED_TRACE(name.size());
    TempDir dir;
    dir.write(name, "{}");
    const fs::path temp = testing_support::killed_write_temp(dir / name);
    EXPECT_LE(temp.filename().string().size(), static_cast<std::size_t>(NAME_MAX));
    base::file::remove_orphan_temps(dir.path(), {name});
    EXPECT_EQ(entries_below(dir.path()), std::set<std::string>{name});
  }
}

TEST(OrphanTemps, BelowAFolderBesideAnyNameAtAnyDepth) {
  TempDir dir;
  dir.write("out/notes.tmp", "mine");
  dir.write("out/a/report.v2.tmp", "mine");
  fs::create_directories(dir / "out/x.0123456789.tmp");
  fs::create_directories(dir / "out/a/b");
  const auto users = entries_below(dir.path());

  live_writer(dir / "out/a/b/model.bin").kill();
  live_writer(dir / "out/results.csv").kill();
  ForkedHolder live = live_writer(dir / "out/a/log.txt");
  const auto temps = without(entries_below(dir.path()), users);
  ASSERT_EQ(temps.size(), 3u);

  base::file::remove_orphan_temps_below(dir / "out");
  const auto held = without(entries_below(dir.path()), users);
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held.begin()->rfind("out/a/log.txt.", 0), 0u) << *held.begin();
  live.kill();
  base::file::remove_orphan_temps_below(dir / "out");
  EXPECT_EQ(entries_below(dir.path()), users);
}

// Files of the temp naming the program never made — the user's, another program's it is still
// writing (unlocked) or holds locked — stay through both sweeps; its own leftovers beside them go.
TEST(OrphanTemps, FilesThatOnlyLookLikeOursStay) {
  TempDir dir;
  for (const char* name : {"session.json.0123456789.tmp", "notes.1734278400.tmp", "work/model.checkpoint.tmp",
                           "analysis.2024121501.tmp", "being-written.abcdefghij.tmp", "held.abcdefghij.tmp"}) {
    dir.write(name, "mine");
  }
  const int writing = ::open((dir / "being-written.abcdefghij.tmp").c_str(), O_WRONLY | O_CLOEXEC);
  ForkedHolder holder([&] {
    ::flock(::open((dir / "held.abcdefghij.tmp").c_str(), O_RDONLY), LOCK_EX);
    hold_here();
  });
  const auto users = entries_below(dir.path());
  testing_support::killed_write_temp(dir / "session.json");
  testing_support::killed_write_temp(dir / "work/model.checkpoint");
  ASSERT_EQ(without(entries_below(dir.path()), users).size(), 2u);

  base::file::remove_orphan_temps(dir.path(), {"session.json", "notes", "analysis", "being-written", "held"});
  base::file::remove_orphan_temps_below(dir.path());
  EXPECT_EQ(entries_below(dir.path()), users);
  for (const auto& name : users) {
    if (fs::is_regular_file(dir / name)) {
      EXPECT_EQ(dir.read(name), "mine") << name;
    }
  }
  ::close(writing);
}

// A leftover the user has since replaced with a file of their own (renamed over it) is no
// longer what the program made: it stays, and later sweeps keep it too.
TEST(OrphanTemps, ALeftoverReplacedByAnotherFileStays) {
  TempDir dir;
  const fs::path temp = testing_support::killed_write_temp(dir / "out/model.bin");
  fs::rename(dir.write("out/mine.bin", "the user's"), temp);
  for (int sweep = 0; sweep < 2; ++sweep) {
    base::file::remove_orphan_temps_below(dir / "out");
    base::file::remove_orphan_temps(dir / "out", {"model.bin"});
  }
  EXPECT_EQ(base::file::read(temp), "the user's");
}

// A sweep opens no folder to list it: it goes by the record, so its cost is what the program
// left, not the size of the folder it sweeps.
TEST(OrphanTemps, ASweepListsNoFolder) {
  TempDir dir;
  for (int i = 0; i < 20; ++i) dir.write("out/sub/file" + std::to_string(i) + ".csv", "x");
  const fs::path left = testing_support::killed_write_temp(dir / "out/sub/deep/model.bin");
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  for (const char* folder : {"out", "out/sub", "out/sub/deep"}) {
    ASSERT_GE(::inotify_add_watch(watch, (dir / folder).c_str(), IN_OPEN), 0) << folder;
  }

  base::file::remove_orphan_temps_below(dir / "out");
  base::file::remove_orphan_temps(dir / "out/sub/deep", {"model.bin"});
  EXPECT_FALSE(fs::exists(left));
  alignas(inotify_event) char events[4096];
  const ssize_t n = ::read(watch, events, sizeof events);
  for (ssize_t at = 0; at < n;) {
    const auto* event = reinterpret_cast<const inotify_event*>(events + at);
    EXPECT_EQ(event->mask & IN_ISDIR, 0u) << "a folder was opened: " << (event->len ? event->name : "(watched)");
    at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
  }
  ::close(watch);
}

TEST(LockFile, HeldWhileItsOwnerLivesFreeOnceItIsKilled) {
  TempDir dir;
  const fs::path path = dir / "folder.lock";
  ForkedHolder owner([&] {
    base::file::LockFile lock(path);
    hold_here();
  });
  EXPECT_FALSE(base::file::LockFile::try_take(path).owns());
  owner.kill();
  {
    auto lock = base::file::LockFile::try_take(path);
    EXPECT_TRUE(lock.owns());
    EXPECT_FALSE(base::file::LockFile::try_take(path).owns());  // a second descriptor in this process
  }
  EXPECT_FALSE(fs::exists(path));
  // A file put at the lock's name while it was held is not the lock's to remove.
  {
    base::file::LockFile lock(path);
    fs::rename(dir.write("mine.txt", "mine"), path);
  }
  EXPECT_EQ(base::file::read(path), "mine");
  // Nor is a lock someone wrote into, nor a file of its name where the folder's path now leads.
  const fs::path held = dir / "held" / "folder.lock", elsewhere = dir / "elsewhere" / "folder.lock";
  fs::create_directories(held.parent_path());
  dir.write("elsewhere/folder.lock", "");
  {
    base::file::LockFile lock(held);
    fs::rename(held.parent_path(), dir / "held-real");
    fs::create_directory_symlink(elsewhere.parent_path(), held.parent_path());
  }
  EXPECT_TRUE(fs::exists(elsewhere));
  EXPECT_FALSE(fs::exists(dir / "held-real" / "folder.lock"));
  fs::remove(path);
  {
    base::file::LockFile lock(path);
    std::ofstream(path) << "written";
  }
  EXPECT_EQ(base::file::read(path), "written");
  fs::remove(path);
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  { base::file::LockFile lock(path); }
  EXPECT_TRUE(fs::is_fifo(path));
}

TEST(LockFile, AnEntrySweptBeforeItsLockIsMadeAgain) {
  TempDir dir;
  const fs::path path = dir.write("new.tmp", "");
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ::unlink(path.c_str());  // a sweep came between the creation and the lock
  EXPECT_FALSE(base::file::lock_new_entry(fd));
  ::close(fd);
  fd = ::open(dir.write("kept.tmp", "").c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_TRUE(base::file::lock_new_entry(fd));
  const auto made = base::file::MadeId::of(fd);
  ASSERT_TRUE(made);
  using base::file::Orphan;
  EXPECT_EQ(base::file::remove_if_orphaned(dir / "kept.tmp", *made), Orphan::Held);  // locked by this process
  ::close(fd);
  auto other = *made;
  other.entry.ino += 1;
  EXPECT_EQ(base::file::remove_if_orphaned(dir / "kept.tmp", other), Orphan::Other);
  other = *made;
  other.generation = other.generation.value_or(0) + 1;
  other.birth.reset();
  EXPECT_EQ(base::file::remove_if_orphaned(dir / "kept.tmp", other), Orphan::Other);
  EXPECT_EQ(base::file::remove_if_orphaned(dir / "kept.tmp", *made), Orphan::Removed);
  EXPECT_EQ(base::file::remove_if_orphaned(dir / "kept.tmp", *made), Orphan::Other);
}

// An id proves the entry it was read of: the same device and inode, and each mark it has the
// same. A mark the file system did not keep at the making is not asked for; an id with none
// proves nothing.
TEST(MadeId, ProvesOnlyTheVeryEntryItWasReadOf) {
  using base::file::MadeId;
  const MadeId seen{{8, 100}, 1'700'000'000'000'000'000u, 42};
  const struct {
    const char* name;
    MadeId made;
    bool proves;
  } rows[] = {
      {"the same", seen, true},
      {"another inode", {{8, 101}, seen.birth, seen.generation}, false},
      {"another device", {{9, 100}, seen.birth, seen.generation}, false},
      {"born later", {seen.entry, *seen.birth + 1, seen.generation}, false},
      {"another generation", {seen.entry, seen.birth, 43}, false},
      {"made without a birth time", {seen.entry, std::nullopt, seen.generation}, true},
      {"made without a generation", {seen.entry, seen.birth, std::nullopt}, true},
      {"made without any mark", {seen.entry, std::nullopt, std::nullopt}, false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(row.made.proves(seen), row.proves) << row.name;
  }
  EXPECT_FALSE(seen.proves({seen.entry, std::nullopt, seen.generation})) << "the birth time is no longer there";
}

}  // namespace
