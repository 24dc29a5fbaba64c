// Without a record of what the program made — none kept, or its folder cannot be made — temp
// files and scratch folders are still made, and no sweep takes anything: nothing proves a
// leftover the program's.
#include "base/made_record.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/file.h"
#include "base/private_dir.h"
#include "support/left_behind.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

TEST(MadeRecord, WithoutARecordThingsAreMadeAndNothingIsSwept) {
  testing_support::TempDir dir;
  dir.write("blocker", "a file where the record's folder would go");
  const struct {
    const char* name;
    base::file::RecordLocator locator;
  } rows[] = {
      {"none kept", nullptr},
      {"its folder cannot be made", [&dir] { return dir / "blocker" / "config"; }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path out = dir / row.name;
    const base::file::RecordLocator kept = base::file::set_record_locator(row.locator);
    base::file::write_atomic(out / "a.json", "{}", {.make_parents = true});
    const fs::path left = testing_support::killed_write_temp(out / "a.json");
    testing_support::ForkedHolder([&out] {
      base::file::PrivateDir scratch(out, "scratch-");
      testing_support::hold_here();
    }).kill();
    base::file::remove_orphan_temps(out, {"a.json"});
    base::file::remove_orphan_temps_below(out);
    base::file::remove_orphan_dirs(out, "scratch-");
    base::file::set_record_locator(kept);

    EXPECT_EQ(dir.read(out / "a.json"), "{}");
    EXPECT_TRUE(fs::exists(left));
    EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 3);
  }
}

// The record keeps a folder of its own: nothing else in the configuration folder is ever
// taken for an entry, whatever its name, and a sweep leaves it all alone.
TEST(MadeRecord, NothingBesideTheRecordsOwnFolderIsTakenForAnEntry) {
  testing_support::TempDir dir;
  const fs::path config = dir / "config";
  const base::file::RecordLocator kept = base::file::set_record_locator([config] { return config; });
  fs::create_directories(config);
  const std::vector<std::string> names = {".unfinished-1-2-3", "1-2-3", ".unfinished-803-4c1d-9f"};
  for (const auto& name : names) fs::create_symlink("/nowhere/that/exists", config / name);
  dir.write("config/config.json", "{}");
  // Inside the record's folder too, only links are entries: files and folders named like one,
  // in this version's form or an earlier one's, stay.
  const std::vector<std::string> inside = {"1-2-3", "1-2-3-4-5", "a1-b2--c3-d4"};
  for (const auto& name : inside) dir.write("config/unfinished/" + name, "mine");
  dir.write("config/unfinished/4-5-6/notes.txt", "mine");
  const fs::path left = testing_support::killed_write_temp(dir / "work" / "a.json");
  base::file::remove_orphan_temps(dir / "work", {"a.json"});
  base::file::set_record_locator(kept);

  EXPECT_FALSE(fs::exists(left));  // the record still works
  for (const auto& name : names) EXPECT_TRUE(fs::is_symlink(config / name)) << name;
  EXPECT_EQ(dir.read("config/config.json"), "{}");
  for (const auto& name : inside) EXPECT_EQ(dir.read("config/unfinished/" + name), "mine") << name;
  EXPECT_EQ(dir.read("config/unfinished/4-5-6/notes.txt"), "mine");
}


// An earlier version named its entries by device and inode alone, which a later file at the
// path may share: such an entry proves nothing. Its thing stays, and the entry goes.
TEST(MadeRecord, AnEarlierVersionsEntryProvesNothing) {
  testing_support::TempDir dir;
  const fs::path config = dir / "config";
  const base::file::RecordLocator kept = base::file::set_record_locator([config] { return config; });
  const fs::path left = dir.write("out/model.bin.abcdefghij.tmp", "half");
  struct stat st {};
  ASSERT_EQ(::lstat(left.c_str(), &st), 0);
  std::ostringstream name;
  name << std::hex << st.st_dev << "-" << st.st_ino << "-9f3c";
  fs::create_directories(config / "unfinished");
  fs::create_symlink(left, config / "unfinished" / name.str());
  base::file::remove_orphan_temps(dir / "out", {"model.bin"});
  base::file::remove_orphan_temps_below(dir / "out");
  base::file::set_record_locator(kept);

  EXPECT_EQ(dir.read(left), "half");
  EXPECT_FALSE(fs::exists(config / "unfinished"));
}

// What a killed PrivateDir owner left in `parent`: its scratch folder, in the record, unlocked.
fs::path killed_scratch(const fs::path& parent, const std::string& prefix) {
  std::set<fs::path> before;
  for (const auto& e : fs::directory_iterator(parent)) before.insert(e.path());
  testing_support::ForkedHolder([&] {
    base::file::PrivateDir scratch(parent, prefix);
    testing_support::hold_here();
  }).kill();
  for (const auto& e : fs::directory_iterator(parent)) {
    if (!before.count(e.path())) return e.path();
  }
  return {};
}

ino_t inode_of(const fs::path& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st.st_ino;
}

// ext4 gives a freed inode to the next thing made at once, so a file or a folder the user makes
// where a deleted leftover stood may share its device and inode. It is still not what the
// program made, and every sweep leaves it; a real leftover beside it still goes.
TEST(MadeRecord, AThingMadeWhereADeletedLeftoverStoodStays) {
  testing_support::TempDir dir;
  const fs::path out = dir / "results";
  const fs::path file = testing_support::killed_write_temp(out / "model.bin");
  const ino_t file_inode = inode_of(file);
  fs::remove(file);
  dir.write(file, "the user's");
  const fs::path folder = killed_scratch(out, ".tovrin-download-");
  const ino_t folder_inode = inode_of(folder);
  fs::remove_all(folder);
  fs::create_directory(folder);
  dir.write(folder / "thesis.tex", "the user's");
  // On the disk the tests run on the inodes are most likely taken again; the thing stays either way.
  RecordProperty("inodes_reused", inode_of(file) == file_inode && inode_of(folder) == folder_inode);
  const fs::path real_file = testing_support::killed_write_temp(out / "model.bin");
  const fs::path real_folder = killed_scratch(out, ".tovrin-download-");

  base::file::remove_orphan_temps(out, {"model.bin"});
  base::file::remove_orphan_temps_below(out);
  base::file::remove_orphan_dirs(out, ".tovrin-download-");
  EXPECT_EQ(dir.read(file), "the user's");
  EXPECT_EQ(dir.read(folder / "thesis.tex"), "the user's");
  EXPECT_FALSE(fs::exists(real_file));
  EXPECT_FALSE(fs::exists(real_folder));
}

}  // namespace
