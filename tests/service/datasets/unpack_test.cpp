// Putting a download's file in the place of a proven one: the way back of a file that came out
// and proved to be another.
#include "service/datasets/unpack.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "base/folder_fd.h"
#include "support/temp_dir.h"

namespace dataset_test {
namespace {

namespace fs = std::filesystem;
using service::datasets::detail::MoveWatch;
using service::datasets::detail::ProvenFile;
using service::datasets::detail::Replaceable;

// b.csv, proven, was saved over by the user before its exchange: it comes out, and on its way
// back the name changes again. The user's last save ends at the name, an earlier one is kept in
// the folder moved from and told as stranded, and a name free again takes the save back.
TEST(PlaceFile, TheWayBackEndsWithTheUsersLastSaveAtTheName) {
  struct Case {
    const char* name;
    std::function<void(const testing_support::TempDir&)> returning;  ///< between the look and the exchange
    const char* at_name;
    const char* kept;  ///< left in the folder moved from, told as stranded; nothing when none
  };
  const auto save = [](const testing_support::TempDir& d, const char* bytes) {
    d.write("saving", bytes);
    fs::rename(d / "saving", d / "to/b.csv");
  };
  const Case cases[] = {
      {"saved again", [&](const auto& d) { save(d, "second save"); }, "second save", "first save"},
      {"removed", [](const auto& d) { fs::remove(d / "to/b.csv"); }, "first save", nullptr},
      {"renamed away", [](const auto& d) { fs::rename(d / "to/b.csv", d / "to/b.bak"); }, "first save", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::TempDir d;
    d.write("from/b.csv", "new");
    d.write("to/b.csv", "old");
    struct stat st {};
    ASSERT_EQ(::lstat((d / "to/b.csv").c_str(), &st), 0);
    const Replaceable proven{{"b.csv", ProvenFile{*base::file::MadeId::at(d / "to/b.csv"), base::file::FileBytes::of(st)}}};
    save(d, "first save");
    bool stranded = false;
    const MoveWatch watch{.stranded = [&](const fs::path&) { stranded = true; },
                          .returning = [&](const fs::path&) { c.returning(d); }};
    const auto from = base::file::FolderFd::open(d / "from");
    const auto to = base::file::FolderFd::open(d / "to");
    EXPECT_FALSE(service::datasets::detail::place_file(*from, *to, d / "to", "b.csv", "b.csv", proven, watch));
    EXPECT_EQ(d.read("to/b.csv"), c.at_name);
    EXPECT_EQ(stranded, c.kept != nullptr);
    if (c.kept) {
      EXPECT_EQ(d.read("from/b.csv"), c.kept);
    } else {
      EXPECT_FALSE(fs::exists(d / "from/b.csv"));
    }
  }
}

}  // namespace
}  // namespace dataset_test
