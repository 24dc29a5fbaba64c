// Writing zip archives and reading them back.
#include "kaggle/archive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/file_lock.h"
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
  dir.write("dest/note.txt", "old");  // replaced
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

TEST(Archive, AnythingButAZipIsAnError) {
  testing_support::TempDir dir;
  dir.write("bad.zip", "not an archive at all");
  EXPECT_THROW(extract_zip(dir / "bad.zip", dir / "dest"), kaggle::archive::ArchiveError);
  EXPECT_THROW(extract_zip(dir / "missing.zip", dir / "dest"), kaggle::archive::ArchiveError);
}

}  // namespace
