#include "state/download_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

#include "base/file.h"
#include "base/text.h"
#include "state_fixture.h"

namespace {

namespace fs = std::filesystem;
using state_testing::StateTest;
namespace downloads = state::downloads;

struct DownloadFiles : StateTest {
  fs::path folder;
  downloads::PlacedFile file;

  void SetUp() override {
    StateTest::SetUp();
    folder = home / "data";
    tmp.write(folder / "a.csv", "a");
    file = *downloads::placed_file(folder / "a.csv", "a.csv");
  }
  fs::path kept(const std::string& ext) const {
    return cfg / "downloads" / (base::text::fnv1a_hex("o/d") + ext);
  }
};

// What stands at a record's or a journal's name proves the files only when it is read there as
// it is: a link, or a record longer than any that is written, proves nothing; a long one does.
TEST_F(DownloadFiles, ARecordOrJournalProvesOnlyAsAFileOfItsOwnWithinItsLength) {
  downloads::keep_placed_files("o/d", {folder.string(), {file}, {}, {}});
  ASSERT_TRUE(downloads::placed_files("o/d"));
  const std::string record = tmp.read(kept(".json"));
  { downloads::Journal("o/d", folder.string()).placed(file); }
  const std::string journal = tmp.read(kept(".journal"));
  fs::remove(kept(".journal"));
  struct Row {
    const char* name;
    std::function<void()> put;
  } rows[] = {
      {"a record longer than 1 GiB (sparse)", [&] {
         tmp.write(kept(".json"), record);
         fs::resize_file(kept(".json"), (std::uintmax_t{1} << 30) + 1);
       }},
      {"a record that is a link", [&] { fs::create_symlink(tmp.write(home / "r.json", record), kept(".json")); }},
      {"a journal that is a link", [&] { fs::create_symlink(tmp.write(home / "r.journal", journal), kept(".journal")); }},
  };
  for (const auto& r : rows) {
    fs::remove(kept(".json"));
    r.put();
    EXPECT_FALSE(downloads::placed_files("o/d")) << r.name;
    fs::remove(kept(".journal"));
  }
  // As long as the record of a download of some 350,000 files: it proves them.
  fs::remove(kept(".json"));
  tmp.write(kept(".json"), record + std::string((64 << 20) + 1, ' '));
  EXPECT_TRUE(downloads::placed_files("o/d"));
}

// A journal is dropped only while it is the one folded into the record, and a record only while
// it reads as the key's own; a journal begun anew never empties a file that has another name too.
TEST_F(DownloadFiles, OnlyTheFileReadIsDeletedOrEmptied) {
  // Another download's journal, there since this one's was read: put in its place, or made anew
  // at its name (given the same inode, as ext4 does at once).
  const std::function<void()> replaced[] = {
      [&] { fs::rename(tmp.write(home / "j", "another download's journal\n"), kept(".journal")); },
      [&] {
        fs::remove(kept(".journal"));
        tmp.write(kept(".journal"), "another download's journal\n");
      }};
  for (const auto& replace : replaced) {
    { downloads::Journal("o/d", folder.string()).placed(file); }
    auto record = downloads::placed_files("o/d");
    ASSERT_TRUE(record && record->journal);
    replace();
    downloads::keep_placed_files("o/d", *record);
    EXPECT_EQ(tmp.read(kept(".journal")), "another download's journal\n");
    fs::remove(kept(".journal"));
  }

  tmp.write(kept(".json"), R"({"key": "x/y", "folder": "/x", "files": []})");
  downloads::forget_placed_files("o/d");
  EXPECT_TRUE(fs::exists(kept(".json")));

  fs::remove(kept(".journal"));
  ASSERT_EQ(::link(tmp.write(home / "notes.txt", "mine").c_str(), kept(".journal").c_str()), 0);
  { downloads::Journal("o/d", folder.string()).placed(file); }
  EXPECT_EQ(tmp.read(home / "notes.txt"), "mine");
}

}  // namespace
