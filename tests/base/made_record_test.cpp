// Without a record of what the program made — none kept, or its folder cannot be made — temp
// files and scratch folders are still made, and no sweep takes anything: nothing proves a
// leftover the program's.
#include "base/made_record.h"

#include <gtest/gtest.h>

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
  const fs::path left = testing_support::killed_write_temp(dir / "work" / "a.json");
  base::file::remove_orphan_temps(dir / "work", {"a.json"});
  base::file::set_record_locator(kept);

  EXPECT_FALSE(fs::exists(left));  // the record still works
  for (const auto& name : names) EXPECT_TRUE(fs::is_symlink(config / name)) << name;
  EXPECT_EQ(dir.read("config/config.json"), "{}");
}

}  // namespace
