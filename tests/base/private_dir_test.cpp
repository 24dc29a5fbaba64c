#include "base/private_dir.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <set>
#include <vector>

#include "base/error.h"
#include "base/made_record.h"
#include "support/env_guard.h"
#include "support/left_behind.h"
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
    dir.own(made / "a/b/file");
    fs::create_symlink(parent.path(), made / "link");  // removal never follows it
    dir.own(made / "link");
  }
  EXPECT_FALSE(fs::exists(made));
  EXPECT_TRUE(fs::exists(parent.path()));
  EXPECT_THROW(base::file::PrivateDir(parent / "missing", "x-"), base::OsError);
}

// As it goes, the folder takes only what it recorded as made there, each while it is that very
// entry, and one of its own taken back into it (recorded before the move): anything else in it
// — put there, or swapped for one it made — stays and is named, with the folders on its way and
// the folder itself, which a sweep takes once that is gone.
TEST(PrivateDir, TakesOnlyWhatItRecordedAndNamesTheRest) {
  testing_support::TempDir parent, config;
  const auto bytes = [&](const char* name) {
    struct stat st {};
    ::lstat((parent / name).c_str(), &st);
    return base::file::FileBytes::of(st);
  };
  struct Restore {
    base::file::RecordLocator kept;
    ~Restore() { base::file::set_record_locator(kept); }
  } restore{base::file::set_record_locator([&] { return config.path(); })};
  fs::path made;
  std::vector<fs::path> kept;
  {
    base::file::PrivateDir dir(parent.path(), "scratch-");
    made = dir.path();
    parent.write(made / "part.zip", "x");
    dir.own(made / "part.zip");
    parent.write(made / "unpacked/s/a.csv", "x");
    dir.own(made / "unpacked/s/a.csv");
    parent.write(made / "unpacked/s/b.csv", "x");
    dir.own(made / "unpacked/s/b.csv");
    // A file of its own from elsewhere, recorded before it is moved in.
    parent.write("earlier.csv", "old");
    dir.own_as(made / "unpacked/s/c.csv", *base::file::MadeId::at(parent / "earlier.csv"), bytes("earlier.csv"));
    fs::rename(parent / "earlier.csv", made / "unpacked/s/c.csv");
    // One written in place once its bytes were recorded: the same file, the user's bytes.
    parent.write("edited.csv", "old");
    dir.own_as(made / "unpacked/s/d.csv", *base::file::MadeId::at(parent / "edited.csv"), bytes("edited.csv"));
    std::ofstream(parent / "edited.csv", std::ios::app) << "+mine";
    fs::rename(parent / "edited.csv", made / "unpacked/s/d.csv");
    // The user's: one put there, one swapped for a file it made.
    parent.write(made / "unpacked/s/mine.csv", "mine");
    parent.write("save.csv", "mine too");
    fs::rename(parent / "save.csv", made / "unpacked/s/b.csv");
    kept = dir.close();
    EXPECT_EQ(dir.close(), std::vector<fs::path>{});
  }
  EXPECT_EQ(kept, (std::vector<fs::path>{made / "unpacked/s/b.csv", made / "unpacked/s/d.csv",
                                         made / "unpacked/s/mine.csv"}));
  std::set<std::string> left;
  for (const auto& e : fs::recursive_directory_iterator(made)) left.insert(e.path().lexically_relative(made).string());
  EXPECT_EQ(left, (std::set<std::string>{"unpacked", "unpacked/s", "unpacked/s/b.csv", "unpacked/s/d.csv",
                                         "unpacked/s/mine.csv"}));
  EXPECT_EQ(parent.read(made / "unpacked/s/b.csv"), "mine too");

  base::file::remove_orphan_dirs(parent.path(), "scratch-");
  EXPECT_TRUE(fs::exists(made / "unpacked/s/mine.csv"));
  EXPECT_EQ(parent.read(made / "unpacked/s/d.csv"), "old+mine");
  fs::remove(made / "unpacked/s/mine.csv");
  fs::remove(made / "unpacked/s/d.csv");
  fs::remove(made / "unpacked/s/b.csv");
  base::file::remove_orphan_dirs(parent.path(), "scratch-");
  EXPECT_FALSE(fs::exists(made));
  EXPECT_FALSE(fs::exists(config / "unfinished"));
}

// A scratch folder whose name was taken meanwhile (the folder made renamed away, one of the
// user's made at its name) is no longer the folder made: as the scratch folder goes, the user's
// stays with what is in it.
TEST(PrivateDir, AFolderPutAtItsNameMeanwhileIsLeftAlone) {
  testing_support::TempDir parent;
  fs::path name;
  {
    base::file::PrivateDir dir(parent.path(), "scratch-");
    name = dir.path();
    fs::rename(name, parent / "moved-away");
    parent.write(name / "thesis.tex", "mine");
  }
  EXPECT_EQ(parent.read(name / "thesis.tex"), "mine");
}

// A folder made but not opened (no descriptor left) goes at once, empty as mkdtemp made it;
// the user's folders of the same form of name stay with what is in them.
TEST(PrivateDir, AFolderThatCannotBeOpenedGoesAloneWithTheFailure) {
  testing_support::TempDir parent;
  parent.write("scratch-AbC123/notes.txt", "mine");
  fs::create_directories(parent / "scratch-XyZ789");
  // UBSan's first look at an exception type, and clang's at a call on one, opens a pipe: have
  // both once while that can be done.
  try {
    base::throw_os_error("warming up", EMFILE);
  } catch (const base::OsError& e) {
    EXPECT_EQ(e.error_number(), EMFILE);
  }
  struct rlimit was {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &was), 0);
  const int lowest_free = ::dup(0);
  ASSERT_GE(lowest_free, 0);
  ::close(lowest_free);
  // No descriptor can be opened now: mkdtemp needs none, the open after it fails.
  struct rlimit none = was;
  none.rlim_cur = static_cast<rlim_t>(lowest_free);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
  bool threw = false;
  try {
    base::file::PrivateDir dir(parent.path(), "scratch-");
  } catch (const base::OsError& e) {
    threw = e.error_number() == EMFILE;
  }
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &was), 0);
  EXPECT_TRUE(threw);
  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(parent.path())) left.insert(entry.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{"scratch-AbC123", "scratch-XyZ789"}));
  EXPECT_EQ(parent.read("scratch-AbC123/notes.txt"), "mine");
}

// A scratch folder whose process was killed goes with what is in it; one a live process holds,
// folders of other names, a file or a link of the naming, and other prefixes' folders stay.
TEST(PrivateDir, OnlyAKilledOwnersFoldersAreSwept) {
  testing_support::TempDir parent, elsewhere;
  testing_support::EnvGuard env;
  env.set("TMPDIR", parent.path().string());
  fs::create_directories(parent / "scratch-notes");
  fs::create_directories(parent / "other-AbC123");
  fs::create_directories(elsewhere / "keep");
  parent.write("scratch-FiLe12", "a file");
  fs::create_directory_symlink(elsewhere / "keep", parent / "scratch-LiNk12");
  std::set<std::string> users;
  for (const auto& e : fs::directory_iterator(parent.path())) users.insert(e.path().filename().string());

  auto scratch_holder = [&parent] {
    return [&parent] {
      base::file::PrivateDir dir(parent.path(), "scratch-");
      std::ofstream(dir.path() / "part.zip") << "half an archive";
      dir.own(dir.path() / "part.zip");
      testing_support::hold_here();
    };
  };
  testing_support::ForkedHolder(scratch_holder()).kill();
  testing_support::ForkedHolder live(scratch_holder());
  auto names = [&] {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(parent.path())) {
      if (!users.count(e.path().filename().string())) out.insert(e.path().filename().string());
    }
    return out;
  };
  ASSERT_EQ(names().size(), 2u);

  base::file::remove_orphan_dirs("scratch-");  // TMPDIR
  ASSERT_EQ(names().size(), 1u);
  EXPECT_TRUE(fs::exists(parent / *names().begin() / "part.zip"));
  live.kill();
  base::file::remove_orphan_dirs(parent.path(), "scratch-");
  EXPECT_EQ(names(), std::set<std::string>{});
  for (const auto& name : users) EXPECT_TRUE(fs::exists(fs::symlink_status(parent / name))) << name;
  EXPECT_TRUE(fs::exists(elsewhere / "keep"));
}

// A killed owner's folder holding something the user put there since: what the owner recorded
// as made there goes (a file, a folder of them, a link — never followed), what else is there
// stays, and so does the folder, told as kept. Once the user's things are gone, the next sweep
// takes the folder too.
TEST(PrivateDir, AKilledOwnersFolderGoesOnlyWithWhatItMadeThere) {
  testing_support::TempDir parent, elsewhere, config;
  struct Restore {
    base::file::RecordLocator kept;
    ~Restore() { base::file::set_record_locator(kept); }
  } restore{base::file::set_record_locator([&] { return config.path(); })};
  elsewhere.write("target.txt", "not to be touched");
  fs::path made;
  testing_support::ForkedHolder([&] {
    base::file::PrivateDir dir(parent.path(), "scratch-");
    std::ofstream(dir.path() / "part.zip") << "half an archive";
    dir.own(dir.path() / "part.zip");
    fs::create_directories(dir.path() / "unpacked/a");
    std::ofstream(dir.path() / "unpacked/a/b.csv") << "1,2";
    dir.own(dir.path() / "unpacked/a/b.csv");
    fs::create_symlink(elsewhere / "target.txt", dir.path() / "link");
    dir.own(dir.path() / "link");
    dir.own(elsewhere / "target.txt");  // not in the folder: never recorded
    testing_support::hold_here();
  }).kill();
  for (const auto& e : fs::directory_iterator(parent.path())) made = e.path();
  ASSERT_FALSE(made.empty());
  parent.write(made / "notes.txt", "mine");
  parent.write(made / "unpacked/mine/x.txt", "mine too");

  std::vector<base::file::Orphan> told;
  auto sweep = [&] {
    base::file::sweep_made([&](const fs::path& p, bool) { return p == made; },
                           [&](const fs::path&, base::file::Orphan found) { told.push_back(found); });
  };
  sweep();
  EXPECT_EQ(told, std::vector<base::file::Orphan>{base::file::Orphan::Kept});
  std::set<std::string> left;
  for (const auto& e : fs::recursive_directory_iterator(made)) left.insert(e.path().lexically_relative(made).string());
  EXPECT_EQ(left, (std::set<std::string>{"notes.txt", "unpacked", "unpacked/mine", "unpacked/mine/x.txt"}));
  EXPECT_EQ(elsewhere.read("target.txt"), "not to be touched");

  fs::remove(made / "notes.txt");
  fs::remove_all(made / "unpacked/mine");
  sweep();
  EXPECT_FALSE(fs::exists(made));
  EXPECT_FALSE(fs::exists(config / "unfinished"));  // no entry outlives what it names

  {
    base::file::PrivateDir live(parent.path(), "scratch-");
    std::ofstream(live.path() / "f") << "x";
    live.own(live.path() / "f");
  }
  EXPECT_FALSE(fs::exists(config / "unfinished"));
}

// What a killed owner recorded as made in its folder proves only in whole lines: a line its last
// write was cut short in (by a kill) proves nothing, so that file stays with the folder. Once
// that is gone, the next sweep takes the folder, and the record of what was in it goes with the
// folder's entry.
TEST(PrivateDir, AKilledOwnersRecordProvesOnlyItsWholeLines) {
  testing_support::TempDir parent, config;
  struct Restore {
    base::file::RecordLocator kept;
    ~Restore() { base::file::set_record_locator(kept); }
  } restore{base::file::set_record_locator([&] { return config.path(); })};
  testing_support::ForkedHolder([&] {
    base::file::PrivateDir dir(parent.path(), "scratch-");
    std::ofstream(dir.path() / "a.csv") << "whole";
    dir.own(dir.path() / "a.csv");
    std::ofstream(dir.path() / "b.csv") << "cut";
    // b.csv's line as a write cut short leaves it: without its line end.
    for (const auto& e : fs::directory_iterator(config / "unfinished")) {
      if (e.path().extension() == ".in") {
        std::ofstream(e.path(), std::ios::app) << base::file::made_id_text(*base::file::MadeId::at(dir.path() / "b.csv"));
      }
    }
    testing_support::hold_here();
  }).kill();
  fs::path made;
  for (const auto& e : fs::directory_iterator(parent.path())) made = e.path();
  ASSERT_FALSE(made.empty());

  base::file::remove_orphan_dirs(parent.path(), "scratch-");
  EXPECT_FALSE(fs::exists(made / "a.csv"));
  EXPECT_EQ(parent.read(made / "b.csv"), "cut");
  fs::remove(made / "b.csv");
  base::file::remove_orphan_dirs(parent.path(), "scratch-");
  EXPECT_FALSE(fs::exists(made));
  EXPECT_FALSE(fs::exists(config / "unfinished"));
}

// Folders of the scratch naming the program never made — beside a dataset, in the temporary
// folder — stay with what is in them; a killed owner's beside them goes.
TEST(PrivateDir, FoldersThatOnlyLookLikeOursStay) {
  testing_support::TempDir parent;
  testing_support::EnvGuard env;
  env.set("TMPDIR", (parent / "tmp").string());
  parent.write("scratch-2024ab/thesis.tex", "mine");
  parent.write("tmp/scratch-notes1/n.txt", "mine");
  for (const fs::path& where : {parent.path(), parent / "tmp"}) {
    testing_support::ForkedHolder([&where] {
      base::file::PrivateDir dir(where, "scratch-");
      testing_support::hold_here();
    }).kill();
  }
  auto names_in = [](const fs::path& dir) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
    return out;
  };
  ASSERT_EQ(names_in(parent / "tmp").size(), 2u);

  base::file::remove_orphan_dirs(parent.path(), "scratch-");
  base::file::remove_orphan_dirs("scratch-");
  EXPECT_EQ(names_in(parent.path()), (std::set<std::string>{"scratch-2024ab", "tmp"}));
  EXPECT_EQ(names_in(parent / "tmp"), std::set<std::string>{"scratch-notes1"});
  EXPECT_EQ(parent.read("scratch-2024ab/thesis.tex"), "mine");
  EXPECT_EQ(parent.read("tmp/scratch-notes1/n.txt"), "mine");
}

}  // namespace
