// Writing zip archives and reading them back.
#include "kaggle/archive.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/file_lock.h"
#include "service/zip_builder.h"
#include "support/faults.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using kaggle::archive::extract_zip;
using kaggle::archive::ZipWriter;

TEST(Archive, WrittenArchivesComeBackWhole) {
  testing_support::TempDir dir;
  std::string big(300 * 1024, 'q');  // several blocks
  dir.write("src/big.bin", big);
  {
    ZipWriter zip(dir / "out.zip");
    zip.add_file("data/big.bin", dir / "src/big.bin");
    zip.add_bytes("note.txt", "hello\r\n");
    zip.add_directory("empty");
    zip.close();
  }
  // Each told as it is made, so that its writer can claim it at once, with its id as made: a
  // folder's as it stands, a file's as it stands once named.
  std::vector<fs::path> made;
  std::map<fs::path, std::optional<base::file::MadeId>> told;
  auto got = extract_zip(dir / "out.zip", dir / "dest", [&](const kaggle::archive::Made& m) {
    if (m.folder) {
      EXPECT_EQ(m.id, base::file::MadeId::at(m.path)) << m.path;
    }
    made.push_back(m.path);
    told[m.path] = m.id;
  });
  EXPECT_EQ(made, (std::vector<fs::path>{dir / "dest/data", dir / "dest/data/big.bin", dir / "dest/note.txt",
                                         dir / "dest/empty"}));
  // Each file as it was written: what a later look at it finds.
  std::vector<std::string> files;
  for (const auto& file : got.files) {
    files.push_back(file.name);
    const fs::path path = dir / "dest" / file.name;
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    ASSERT_TRUE(file.seen) << file.name;
    EXPECT_EQ(file.seen->id, base::file::MadeId::at(path));
    EXPECT_EQ(told[path], file.seen->id);
    EXPECT_EQ(file.seen->bytes(), base::file::FileBytes::of(st));
    EXPECT_EQ(file.seen->ctime_ns, st.st_ctim.tv_sec * 1'000'000'000 + st.st_ctim.tv_nsec);
  }
  EXPECT_EQ(files, (std::vector<std::string>{"data/big.bin", "note.txt"}));
  EXPECT_TRUE(got.refused.empty());
  EXPECT_EQ(dir.read("dest/data/big.bin"), big);
  EXPECT_EQ(dir.read("dest/note.txt"), "hello\r\n");
  EXPECT_TRUE(fs::is_directory(dir / "dest/empty"));
}

// Every folder on an entry's way is entered by its descriptor: a link in the folder, to a folder
// or a file, never leads a write out of it, and the entry is named as refused.
TEST(Archive, ALinkInTheFolderLeadsNoWriteAnywhere) {
  testing_support::TempDir dir;
  {
    ZipWriter zip(dir / "out.zip");
    zip.add_bytes("escape/planted.txt", "x");
    zip.add_bytes("deep/link/planted.txt", "x");
    zip.add_bytes("file-link", "x");
    zip.add_bytes("fine.txt", "fine");
    zip.close();
  }
  dir.write("outside/keep.txt", "keep");
  fs::create_directories(dir / "dest/deep");
  fs::create_directory_symlink(dir / "outside", dir / "dest/escape");
  fs::create_directory_symlink(dir / "outside", dir / "dest/deep/link");
  fs::create_symlink(dir / "outside/keep.txt", dir / "dest/file-link");
  const auto got = extract_zip(dir / "out.zip", dir / "dest");
  std::vector<std::string> refused;
  for (const auto& entry : got.refused) refused.push_back(entry.name);
  EXPECT_EQ(refused, (std::vector<std::string>{"escape/planted.txt", "deep/link/planted.txt", "file-link"}));
  ASSERT_EQ(got.files.size(), 1u);
  EXPECT_EQ(got.files[0].name, "fine.txt");
  std::vector<fs::path> outside;
  for (const auto& e : fs::directory_iterator(dir / "outside")) outside.push_back(e.path().filename());
  EXPECT_EQ(outside, std::vector<fs::path>{"keep.txt"});
  EXPECT_EQ(dir.read("outside/keep.txt"), "keep");
  EXPECT_TRUE(fs::is_symlink(dir / "dest/file-link"));
}

// As an ordinary user, whom kernels before 6.10 do not let name a file through its descriptor,
// every file made without a name still lands whole at its name.
TEST(Archive, EveryFileLandsAtItsNameWithoutTheRightToNameADescriptor) {
  testing_support::TempDir dir;
  {
    ZipWriter zip(dir / "out.zip");
    zip.add_bytes("a.csv", "1,2");
    zip.add_bytes("sub/b.csv", std::string(200 * 1024, 'b'));
    zip.close();
  }
  kaggle::archive::Extracted got;
  testing_support::without_privileges([&] { got = extract_zip(dir / "out.zip", dir / "dest"); });
  EXPECT_TRUE(got.refused.empty());
  EXPECT_EQ(got.files.size(), 2u);
  EXPECT_EQ(dir.read("dest/a.csv"), "1,2");
  EXPECT_EQ(dir.read("dest/sub/b.csv"), std::string(200 * 1024, 'b'));
}

TEST(Archive, ASourceReachedThroughALinkIsNotRead) {
  testing_support::TempDir dir;
  dir.write("secret.txt", "secret");
  fs::create_symlink(dir / "secret.txt", dir / "link.txt");
  ZipWriter zip(dir / "out.zip");
  EXPECT_THROW(zip.add_file("link.txt", dir / "link.txt"), base::OsError);
  zip.close();
}

// An archive whose file finds no room fails as the system says, naming the file, never as a
// fault of the archive: whether the step that finds it out is an entry or the end.
TEST(Archive, AnArchiveWithNoRoomFailsAsTheSystemSays) {
  testing_support::TempDir dir;
  for (const std::size_t bytes : {std::size_t{100}, std::size_t{300 * 1024}}) {
    ZipWriter zip(dir / "out.zip");
    try {
      testing_support::FileSizeLimit limit(64);
      zip.add_bytes("big.bin", std::string(bytes, 'q'));
      zip.close();
      ADD_FAILURE() << bytes << ": no failure";
    } catch (const base::OsError& e) {
      EXPECT_EQ(e.error_number(), EFBIG) << bytes;
      EXPECT_EQ(std::string(e.what()), "Cannot write " + (dir / "out.zip").string() + ": File too large") << bytes;
    }
  }
}

std::string repeated(const std::string& part, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += part;
  return out;
}

// A name no path here could name is refused whole before any folder of it is made, as the
// system would refuse it part of the way down; one as deep or as long as may be is written.
TEST(Archive, ANameNoPathCouldNameIsRefusedBeforeAnythingOfItIsMade) {
  testing_support::TempDir dir;
  const std::string deepest = repeated("b/", kaggle::archive::DEEPEST - 1) + "f.csv";
  const std::string longest_part = std::string(NAME_MAX - 4, 'm') + ".csv";
  const struct {
    std::string name;
    const char* reason;
  } refused[] = {
      {repeated("a/", 20'000) + "f.csv", "its name is too long"},
      {repeated(std::string(250, 'x') + "/", 20) + "f.csv", "its name is too long"},
      {"c/" + std::string(NAME_MAX + 1, 'n') + "/f.csv", "its name is too long"},
      {repeated("d/", kaggle::archive::DEEPEST) + "f.csv", "it is nested too deep"},
      {repeated("e/", kaggle::archive::DEEPEST + 1), "it is nested too deep"},
  };
  std::vector<dataset_test::ZipEntry> entries{{"ok.csv", "1"}, {deepest, "2"}, {longest_part, "3"}};
  for (const auto& entry : refused) {
    entries.push_back({entry.name, "x", entry.name.ends_with('/') ? AE_IFDIR : AE_IFREG});
  }
  dir.write("out.zip", dataset_test::make_zip(entries));
  std::vector<fs::path> made;
  const auto got = extract_zip(dir / "out.zip", dir / "dest", [&](const kaggle::archive::Made& m) {
    if (m.path.lexically_relative(dir / "dest").begin()->string() != "b") made.push_back(m.path);
  });
  ASSERT_EQ(got.refused.size(), std::size(refused));
  for (std::size_t i = 0; i < got.refused.size(); ++i) {
    EXPECT_EQ(got.refused[i].name, refused[i].name) << i;
    EXPECT_EQ(got.refused[i].reason, refused[i].reason) << i;
  }
  std::vector<std::string> files;
  for (const auto& file : got.files) files.push_back(file.name);
  EXPECT_EQ(files, (std::vector<std::string>{"ok.csv", deepest, longest_part}));
  EXPECT_EQ(made, (std::vector<fs::path>{dir / "dest/ok.csv", dir / "dest" / longest_part}));
  std::vector<fs::path> there;
  for (const auto& e : fs::directory_iterator(dir / "dest")) there.push_back(e.path().filename());
  std::sort(there.begin(), there.end());
  EXPECT_EQ(there, (std::vector<fs::path>{"b", longest_part, "ok.csv"}));
}

// However many folders an archive goes through, and however deep its deepest entry, the folders
// held open stay within their bound: a process allowed little more than that many descriptors
// extracts it whole.
TEST(Archive, TheFoldersHeldOpenStayWithinTheirBound) {
  testing_support::TempDir dir;
  std::vector<dataset_test::ZipEntry> entries;
  for (int i = 0; i < 200; ++i) entries.push_back({"d" + std::to_string(i) + "/x.csv", "1"});
  entries.push_back({repeated("b/", kaggle::archive::DEEPEST - 1) + "f.csv", "2"});
  dir.write("out.zip", dataset_test::make_zip(entries));
  const auto extract_with_few_descriptors = [&] {
    const rlimit limit{kaggle::archive::DEEPEST + 40, kaggle::archive::DEEPEST + 40};
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) std::_Exit(2);
    const auto got = extract_zip(dir / "out.zip", dir / "dest");
    std::_Exit(got.refused.empty() && got.files.size() == 201 ? 0 : 1);
  };
  EXPECT_EXIT(extract_with_few_descriptors(), ::testing::ExitedWithCode(0), "");
}

// A name the archive does not mark as UTF-8, and whose bytes are not, is read as code page 437,
// as Python's zipfile reads it: the file is written under the name it is told by. A name in
// UTF-8 stays as it is.
TEST(Archive, ANameNotInUtf8IsReadAsCodePage437) {
  testing_support::TempDir dir;
  std::string zip = dataset_test::make_zip(
      {{"cafX.csv", "1"}, {"subX/x.csv", "2"}, {"caf\u00e9-utf8.csv", "3"}, {"plain.csv", "4"}});
  dataset_test::set_raw_name(zip, "cafX.csv", "caf\xe9.csv");
  dataset_test::set_raw_name(zip, "subX/x.csv", "sub\xff/x.csv");
  dir.write("out.zip", zip);
  const auto got = extract_zip(dir / "out.zip", dir / "dest");
  EXPECT_TRUE(got.refused.empty());
  std::vector<std::string> files;
  for (const auto& file : got.files) {
    files.push_back(file.name);
    EXPECT_TRUE(fs::is_regular_file(dir / "dest" / file.name)) << file.name;
  }
  EXPECT_EQ(files, (std::vector<std::string>{"caf\u0398.csv", "sub\u00a0/x.csv", "caf\u00e9-utf8.csv", "plain.csv"}));
}

// A later entry of a name replaces only the very file the extraction wrote there: a file put in
// its place meanwhile stays, as does one there before, and the entry is refused.
TEST(Archive, ALaterEntryOfANameReplacesOnlyTheFileWrittenThere) {
  testing_support::TempDir dir;
  dir.write("out.zip", dataset_test::make_zip({{"dup.csv", "first"}, {"dup.csv", "second"}, {"twice.csv", "one"},
                                               {"twice.csv", "two"}, {"before.csv", "theirs?"}, {"sub/x.csv", "1"},
                                               {"sub/x.csv", "2"}}));
  dir.write("planted.csv", "someone else's");
  dir.write("dest/before.csv", "theirs");
  // Names that only look alike are other files.
  dir.write("dest/DUP.csv", "look-alike");
  dir.write("dest/dup.csv ", "look-alike");
  dir.write("other/x.csv", "other's");
  int told = 0, sub = 0;
  const auto got = extract_zip(dir / "out.zip", dir / "dest", [&](const kaggle::archive::Made& m) {
    // As the second dup.csv is made, another process renames its own file to that name.
    if (m.path.filename() == "dup.csv" && ++told == 2) fs::rename(dir / "planted.csv", dir / "dest/dup.csv");
    // As the second sub/x.csv is made, its folder is swapped for a link to another folder.
    if (m.path.filename() == "x.csv" && ++sub == 2) {
      fs::rename(dir / "dest/sub", dir / "moved");
      fs::create_directory_symlink(dir / "other", dir / "dest/sub");
    }
  });
  ASSERT_EQ(got.refused.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(got.refused[i].name, i == 0 ? "dup.csv" : "before.csv");
    EXPECT_EQ(got.refused[i].reason, "a file in the folder is in its way");
  }
  EXPECT_EQ(dir.read("dest/dup.csv"), "someone else's");
  EXPECT_EQ(dir.read("dest/before.csv"), "theirs");
  EXPECT_EQ(dir.read("dest/twice.csv"), "two");
  EXPECT_EQ(dir.read("dest/DUP.csv"), "look-alike");
  EXPECT_EQ(dir.read("dest/dup.csv "), "look-alike");
  EXPECT_EQ(dir.read("other/x.csv"), "other's");
  EXPECT_EQ(dir.read("moved/x.csv"), "2");
}

TEST(Archive, AnythingButAZipIsAnError) {
  testing_support::TempDir dir;
  dir.write("bad.zip", "not an archive at all");
  EXPECT_THROW(extract_zip(dir / "bad.zip", dir / "dest"), kaggle::archive::ArchiveError);
  EXPECT_THROW(extract_zip(dir / "missing.zip", dir / "dest"), kaggle::archive::ArchiveError);
}

}  // namespace
