/*
 * Exercises file writing, reading and moving, and path handling, on real files in temp folders.
 * Most tests prepare a TempDir, run one operation, then check both its result and what else is in
 * the folder, because a leftover temp file or a followed link shows only there; mode_of, entries
 * and snapshot serve those checks. Some tests act in the middle of an operation, through only_if,
 * the callback that supplies names or the set_kept_aside hook, and so play another program that
 * changes the folder at the worst moment.
 */
#include "base/file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <functional>
#include <map>

#include "base/error.h"
#include "base/path.h"
#include "support/faults.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

// Permission bits of the entry itself: lstat does not follow a link, and the mask drops the file
// type. st starts zeroed, so a path that is not there gives 0.
mode_t mode_of(const fs::path& p) {
  struct stat st {};
  ::lstat(p.c_str(), &st);
  return st.st_mode & 07777;
}

// Counts the direct children only, hidden ones included, so a forgotten temp file raises the
// number by one.
size_t entries(const fs::path& dir) {
  return static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

TEST(AtomicWrite, ReplacesKeepsModeAndLeavesNoTemp) {
  TempDir dir;
  auto target = dir.write("a.json", "old");
  ::chmod(target.c_str(), 0640);
  base::file::write_atomic(target, "new bytes");
  EXPECT_EQ(dir.read("a.json"), "new bytes");
  // The mode was set on the old file, so the file that replaces it has to take it over.
  EXPECT_EQ(mode_of(target), 0640u);
  EXPECT_EQ(entries(dir.path()), 1u);
}

TEST(AtomicWrite, ANameAtTheFolderLimitIsWrittenAndItsTempFitsBesideIt) {
  TempDir dir;
  // 255 bytes, the last ones a two-byte character: the temp's name is cut at a character.
  const std::string names[] = {std::string(255, 'n'), std::string(253, 'n') + "\xC3\xA9", std::string(240, 'n')};
  for (const auto& name : names) {
    base::file::write_atomic(dir.path() / name, "bytes");
    EXPECT_EQ(dir.read(name), "bytes") << name.size();
    // The temp's name adds an ending to the target's, so for a 255-byte target the front part must
    // be shortened to stay within 255.
    const std::string temp = base::file::temp_name_beside(dir.path() / name).filename().string();
    EXPECT_LE(temp.size(), 255u);
    EXPECT_TRUE(temp.ends_with(".tmp"));
    // The two-byte character is C3 A9. A C3 directly followed by the dot of the ending would be
    // its first half alone.
    EXPECT_EQ(temp.find("n\xC3."), std::string::npos) << "cut inside a character";
  }
  // One entry for each of the three names: temp_name_beside only works out a name and creates
  // nothing.
  EXPECT_EQ(entries(dir.path()), 3u);
}

// The file system's own limit, asked of the nearest folder that is there: a folder yet to be made
// takes the names its parent's file system takes.
TEST(LongestName, IsAskedOfTheNearestFolderThatIsThere) {
  TempDir dir;
  const std::size_t here = base::file::longest_name(dir.path());
  EXPECT_GT(here, 0u);
  EXPECT_EQ(base::file::longest_name(dir.path() / "not" / "yet"), here);
  EXPECT_EQ(base::file::longest_name(dir.write("a-file", "x") / "below"), static_cast<std::size_t>(NAME_MAX));
  // A relative path that does not exist, and an empty one, must still get a usable limit and not
  // 0.
  EXPECT_GT(base::file::longest_name("relative/not/there"), 0u);
  EXPECT_GT(base::file::longest_name(""), 0u);
  // A path's limit counts the null byte that ends it; the longest path itself is one shorter.
  EXPECT_EQ(base::file::longest_path(dir.path() / "not" / "yet"), static_cast<std::size_t>(PATH_MAX - 1));
}

TEST(AtomicWrite, NewFileModeAndParents) {
  TempDir dir;
  auto target = dir / "x" / "y" / "session.json";
  // new_mode applies because the target does not exist yet; dir_mode goes to the folders made on
  // the way, of which "x" is checked.
  base::file::write_atomic(target, "{}", {.new_mode = 0600, .make_parents = true, .dir_mode = 0700});
  EXPECT_EQ(mode_of(target), 0600u);
  EXPECT_EQ(mode_of(dir / "x"), 0700u);
}

TEST(AtomicWrite, LinkAtTargetIsReplacedNotFollowed) {
  TempDir dir;
  auto outside = dir.write("outside.txt", "keep");
  fs::create_symlink(outside, dir / "link.json");
  // A rename replaces the link as a directory entry, so the file it points to is never opened for
  // writing.
  base::file::write_atomic(dir / "link.json", "mine", {.new_mode = 0600, .keep_mode = false});
  EXPECT_EQ(dir.read("outside.txt"), "keep");
  EXPECT_FALSE(fs::is_symlink(dir / "link.json"));
  EXPECT_EQ(dir.read("link.json"), "mine");
}

// Every entry under `dir` with its bytes ("/" for a folder).
std::map<std::string, std::string> snapshot(const fs::path& dir) {
  // Keys are relative paths, so snapshots taken before and after can be compared with ==: an
  // added, missing or changed entry makes them differ. Modes are not recorded.
  std::map<std::string, std::string> found;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    found[fs::relative(e.path(), dir).string()] = e.is_directory() ? "/" : base::file::read(e.path());
  }
  return found;
}

TEST(AtomicWrite, FailureLeavesTargetAndNoTemp) {
  struct Row {
    const char* name;
    const char* target;
    int error;
    // Runs the write inside the condition that makes it fail, and lifts that condition before the
    // folder is looked at again.
    std::function<void(const std::function<void()>&)> around;
  } rows[] = {
      {"the file cannot grow", "d/a.txt", EFBIG,
       [](const auto& write) {
         // The new text is longer than 4 bytes, so the write breaks off partway with EFBIG. The
         // limit ends with this scope.
         testing_support::FileSizeLimit limit(4);
         write();
       }},
      {"the folder is read-only", "ro/a.txt", EACCES,
       [](const auto& write) { testing_support::without_privileges(write); }},
      {"a file where a folder should be", "d/a.txt/b.txt", ENOTDIR, [](const auto& write) { write(); }},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    TempDir dir;
    dir.write("d/a.txt", "old");
    dir.write("ro/a.txt", "old");
    ::chmod((dir / "ro").c_str(), 0500);
    auto before = snapshot(dir.path());
    // Stays 0 if nothing is thrown, which matches no row's expected error.
    int error = 0;
    r.around([&] {
      try {
        base::file::write_atomic(dir / r.target, "new bytes, more than the limit");
      } catch (const base::OsError& e) {
        error = e.error_number();
      }
    });
    EXPECT_EQ(error, r.error);
    // Covers both promises at once: the target keeps its old bytes, and a leftover temp would be
    // an extra key.
    EXPECT_EQ(snapshot(dir.path()), before);
  }
}

TEST(AtomicWrite, FailedRenameLeavesNoTemp) {
  TempDir dir;
  dir.write("target/inside", "x");  // a non-empty folder cannot be replaced by a file
  // The new bytes can be written beside the folder, so it is the last step, the rename, that fails
  // and has to clean up.
  EXPECT_THROW(base::file::write_atomic(dir / "target", "new"), base::OsError);
  EXPECT_EQ(entries(dir.path()), 1u);
  EXPECT_EQ(dir.read("target/inside"), "x");
}

TEST(AtomicWrite, OnlyIfIsAskedWithTheNewBytesOnDiskJustBeforeTheRename) {
  for (bool answer : {true, false}) {
    SCOPED_TRACE(answer);
    TempDir dir;
    auto target = dir.write("a.txt", "old");
    bool asked = false;
    bool replaced = base::file::write_atomic(target, "new", {.only_if = [&] {
                                                               asked = true;
                                                               EXPECT_EQ(entries(dir.path()), 2u);  // the temp file, whole
                                                               EXPECT_EQ(dir.read("a.txt"), "old");
                                                               // A save that lands between the temp file and the
                                                               // rename; the answer then decides which of the two
                                                               // contents survives.
                                                               dir.write("a.txt", "saved meanwhile");
                                                               return answer;
                                                             }});
    EXPECT_TRUE(asked);
    EXPECT_EQ(replaced, answer);
    // With true the rename comes after the callback's save and overwrites it with "new"; with
    // false the target is not touched again and "saved meanwhile" remains.
    EXPECT_EQ(dir.read("a.txt"), answer ? "new" : "saved meanwhile");
    EXPECT_EQ(entries(dir.path()), 1u);
  }
}

// A write that gives up removes its temp file only while the name still leads to it: a file
// someone put at that name meanwhile is theirs and stays.
TEST(AtomicWrite, AFilePutAtItsTempNameMeanwhileIsLeftAlone) {
  TempDir dir;
  auto target = dir.write("a.txt", "old");
  dir.write("theirs", "their bytes");
  fs::path temp;
  bool replaced = base::file::write_atomic(target, "new", {.only_if = [&] {
                                                             for (const auto& e : fs::directory_iterator(dir.path())) {
                                                               // The temp's name starts with the target's name and
                                                               // a dot; "a.txt" itself and "theirs" do not match.
                                                               if (e.path().filename().string().starts_with("a.txt.")) {
                                                                 temp = e.path();
                                                               }
                                                             }
                                                             // Replaces the temp file, so the name now leads to a
                                                             // different file than the one the write created.
                                                             fs::rename(dir / "theirs", temp);
                                                             return false;
                                                           }});
  EXPECT_FALSE(replaced);
  ASSERT_FALSE(temp.empty());
  EXPECT_EQ(dir.read(temp), "their bytes");
  EXPECT_EQ(dir.read("a.txt"), "old");
}

TEST(ReadFile, MissingAndFolder) {
  TempDir dir;
  EXPECT_EQ(base::file::read_if_exists(dir / "none"), std::nullopt);
  EXPECT_THROW(base::file::read(dir.path()), base::OsError);
}

TEST(ReadSmallFile, OnlyAPlainFileWithinItsLimit) {
  TempDir dir;
  dir.write("plain", "bytes");
  dir.write("big", std::string(2000, 'x'));
  ::mkfifo((dir / "fifo").c_str(), 0600);
  fs::create_symlink(dir / "plain", dir / "link");
  // /dev/zero never ends, and opening a FIFO without a writer can block, so the kind of file has
  // to be checked before any reading.
  fs::create_symlink("/dev/zero", dir / "zero");
  fs::create_symlink(dir / "nowhere", dir / "dangling");
  fs::create_directory(dir / "folder");
  base::file::SmallFile limits{.max_bytes = 1000};
  EXPECT_EQ(base::file::read_small_if_exists(dir / "plain", limits), "bytes");
  EXPECT_EQ(base::file::read_small_if_exists(dir / "link", limits), "bytes");
  // A name with nothing at it gives nullopt, while the dangling link below throws: something does
  // stand at that name.
  EXPECT_EQ(base::file::read_small_if_exists(dir / "none", limits), std::nullopt);
  struct Row {
    const char* name;
    bool follow;
  } refused[] = {{"fifo", true}, {"zero", true}, {"folder", true}, {"big", true}, {"dangling", true}, {"link", false}};
  // "link" is refused only with follow_last_link off; the same link was read above with the
  // default.
  for (const auto& r : refused) {
    limits.follow_last_link = r.follow;
    EXPECT_THROW(base::file::read_small_if_exists(dir / r.name, limits), base::OsError) << r.name;
  }
}

// A copy kept earlier, or anything else at a name, is never written over: the file goes to the
// first name nothing stands at.
TEST(MoveToFreeName, NeverOverWhatStandsAtAName) {
  TempDir dir;
  // The first candidate is "f.bak", the second "f.bak-2", so bak(2) is expected whenever something
  // stands at bak(1).
  const auto bak = [&dir](int n) { return dir / (n > 1 ? "f.bak-" + std::to_string(n) : std::string("f.bak")); };
  struct Row {
    const char* name;
    std::function<void()> put;
  } rows[] = {{"an earlier copy", [&] { dir.write("f.bak", "earlier"); }},
              {"a link to a file", [&] { fs::create_symlink(dir.write("other", "other"), bak(1)); }},
              {"a dangling link", [&] { fs::create_symlink(dir / "nowhere", bak(1)); }},
              {"a folder", [&] { fs::create_directory(bak(1)); }}};
  for (const auto& r : rows) {
    r.put();
    // symlink_status looks at the link itself, so a link replaced by a plain file would show as a
    // changed type.
    const auto before = fs::symlink_status(bak(1)).type();
    dir.write("f", "damaged");
    EXPECT_EQ(base::file::move_to_free_name(dir / "f", bak), bak(2)) << r.name;
    EXPECT_EQ(dir.read("f.bak-2"), "damaged") << r.name;
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "f"))) << r.name;
    EXPECT_EQ(fs::symlink_status(bak(1)).type(), before) << r.name;
    // True only for the earlier copy. For the link to a file, the check of "other" after the loop
    // shows that nothing was written through it.
    if (fs::is_regular_file(fs::symlink_status(bak(1)))) {
      EXPECT_EQ(dir.read("f.bak"), "earlier");
    }
    // Frees both names for the next row. On a link, remove_all removes the link and not what it
    // leads to.
    fs::remove_all(bak(1));
    fs::remove(bak(2));
  }
  EXPECT_EQ(dir.read("other"), "other");
}

// The folder is the one opened: a link put at its path before the move leads nowhere.
TEST(MoveToFreeName, MovesInTheFolderOpenedNotWhereALinkNowLeads) {
  TempDir dir;
  dir.write("d/f", "damaged");
  dir.write("user/f", "the user's");
  const fs::path moved = base::file::move_to_free_name(dir / "d" / "f", [&dir](int n) {
    // The first request for a name comes after the folder is opened and before the move, so the
    // swap falls exactly between them.
    if (n == 1) {
      fs::rename(dir / "d", dir / "held");
      fs::create_directory_symlink(dir / "user", dir / "d");
    }
    return dir / "d" / ("f.bak" + std::to_string(n));
  });
  // The path returned is the one the callback gave, although the file now lies in "held", the
  // folder that was opened.
  EXPECT_EQ(moved, dir / "d" / "f.bak1");
  EXPECT_EQ(dir.read("held/f.bak1"), "damaged");
  EXPECT_EQ(dir.read("user/f"), "the user's");
  EXPECT_EQ(entries(dir / "user"), 1u);
}

// The replacement takes the name only while it is free: a file saved there after the damaged one
// went aside is someone else's, and stays; the damaged copy stays kept.
TEST(MoveToFreeName, TheReplacementNeverTakesANameSavedMeanwhile) {
  TempDir dir;
  dir.write("f", "damaged");
  // Called once the damaged file has gone aside and before the replacement takes the name, the gap
  // in which another program could save.
  const auto previous = base::file::detail::set_kept_aside([&dir](const fs::path&) { dir.write("f", "saved meanwhile"); });
  EXPECT_THROW(base::file::move_to_free_name(dir / "f", [&dir](int) { return dir / "f.bak"; }, "replacement"),
               base::OsError);
  // EXPECT_THROW does not leave the test when it fails, so the earlier hook is put back either
  // way.
  base::file::detail::set_kept_aside(previous);
  EXPECT_EQ(dir.read("f"), "saved meanwhile");
  EXPECT_EQ(dir.read("f.bak"), "damaged");
  EXPECT_EQ(entries(dir.path()), 2u);  // no temp left
}

// A project's own files (a cloned repository chooses them) are read the same way, and a file
// that must be there is refused with its name and the reason, never waited on or read without end.
TEST(ReadSmallFile, AFileThatMustBeThereIsRefusedWithItsNameAndWhy) {
  TempDir dir;
  dir.write("notebook.ipynb", "{}");
  fs::create_symlink(dir / "notebook.ipynb", dir / "linked.ipynb");
  // The linked notebook's "{}" is 2 bytes and fits; "12345" below is one byte over.
  const base::file::SmallFile limits{.max_bytes = 4};
  EXPECT_EQ(base::file::read_small(dir / "linked.ipynb", limits), "{}");  // users link notebooks in

  struct Row {
    const char* name;
    std::function<void(const fs::path&)> make;
    const char* why;
  } rows[] = {
      {"a FIFO", [](const fs::path& p) { ::mkfifo(p.c_str(), 0600); }, "not a regular file"},
      {"a link to a device", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, "not a regular file"},
      {"a folder", [](const fs::path& p) { fs::create_directory(p); }, "not a regular file"},
      {"beyond the limit", [&](const fs::path& p) { dir.write(p.filename().string(), "12345"); }, "longer than 4 bytes"},
      {"a link that leads nowhere", [&](const fs::path& p) { fs::create_symlink(dir / "gone", p); },
       "No such file or directory"},
      {"missing", [](const fs::path&) {}, "No such file or directory"},
  };
  int n = 0;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // Each row gets a name of its own, file1 to file6, so nothing has to be removed between rows.
    const fs::path path = dir / ("file" + std::to_string(++n));
    r.make(path);
    try {
      base::file::read_small(path, limits);
      ADD_FAILURE() << "read";
    } catch (const base::OsError& e) {
      // The message names the path that was asked for, even where the trouble lies at the far end
      // of a link.
      EXPECT_EQ(std::string(e.what()), "Cannot read " + path.string() + ": " + r.why);
    }
  }
}

TEST(PathText, NormalForm) {
  // Doubled slashes, "." parts and a final slash go, but "a/../b" stays: if "a" is a link, ".."
  // leads to the parent of its target, so dropping the pair could name another file.
  struct Row {
    const char* in;
    const char* want;
  } rows[] = {{"/a//b/./c/", "/a/b/c"}, {"a/../b", "a/../b"}, {"", ""}, {".", "."}, {"./", "."}, {"/", "/"}};
  for (const auto& r : rows) EXPECT_EQ(base::path::text(r.in), r.want) << r.in;
}

TEST(PathConfine, RefusesEscapes) {
  TempDir dir;
  fs::create_directories(dir / "root" / "sub");
  // "up" leads to the folder above root, so "up/x" escapes without any ".." in its text; comparing
  // texts alone would miss it.
  fs::create_symlink(dir.path(), dir / "root" / "up");
  auto root = dir / "root";
  EXPECT_TRUE(base::path::confine(root, "sub/file.txt"));
  // "sub/../../x" goes down one level and up two, which ends beside root. An empty path is refused
  // as well.
  for (const char* bad : {"../x", "/abs", "sub/../../x", "up/x", ""}) {
    EXPECT_FALSE(base::path::confine(root, bad)) << bad;
  }
}

}  // namespace

namespace {

TEST(MakeDirs, CreatesParentsWithModeAndRefusesNonFolders) {
  TempDir dir;
  base::file::make_dirs(dir / "a" / "b", 0700);
  EXPECT_EQ(mode_of(dir / "a"), 0700u);
  EXPECT_EQ(mode_of(dir / "a" / "b"), 0700u);
  // A folder that is already there counts as success, so callers need not check first.
  EXPECT_NO_THROW(base::file::make_dirs(dir / "a" / "b"));
  dir.write("file", "x");
  EXPECT_THROW(base::file::make_dirs(dir / "file"), base::OsError);
  EXPECT_THROW(base::file::make_dirs(dir / "file" / "sub"), base::OsError);
  // A dangling link takes up the name although fs::exists would say nothing is there, so no folder
  // can be made at it.
  fs::create_symlink(dir / "nowhere", dir / "dangling");
  EXPECT_THROW(base::file::make_dirs(dir / "dangling"), base::OsError);
}

}  // namespace
