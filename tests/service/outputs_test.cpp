#include "service/outputs.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/error.h"
#include "service/failures.h"
#include "service_fixture.h"
#include "support/faults.h"
#include "support/left_behind.h"

namespace service_test {
namespace {

namespace fs = std::filesystem;
using base::Json;
using testing_support::FakeOutputFile;
using testing_support::TempDir;

std::string real(const fs::path& p) { return fs::canonical(p).string(); }

std::vector<std::string> real_all(const fs::path& dest, std::vector<std::string> rel) {
  std::vector<std::string> out;
  for (const auto& r : rel) out.push_back(real(dest / r));
  std::sort(out.begin(), out.end());
  return out;
}

class OutputsTest : public ServiceTest {
 protected:
  fs::path dest() const { return dir / "out"; }

  void add_outputs(std::vector<FakeOutputFile> files, std::vector<Json> log = {event("done\n")}) {
    kaggle.add_kernel({.ref = REF, .log_events = std::move(log), .outputs = std::move(files)});
  }
  /// How the download into dest() fails for the files that did not come; nothing when it does not.
  std::optional<service::OutputsIncomplete> incomplete_pull() {
    try {
      service::pull_output(REF, dest());
    } catch (const service::OutputsIncomplete& e) {
      return e;
    }
    return std::nullopt;
  }
};

TEST_F(OutputsTest, DownloadsSubFoldersAndListsWhatCameDown) {
  add_outputs({{.name = "results.csv", .bytes = "a,b\n"},
               {.name = "runs/x/weights.bin", .bytes = "w"},
               {.name = ".hidden/state", .bytes = "s"}});
  dir.write("out/old-file.txt", "from an earlier pull");
  auto got = service::pull_output(REF, dest());
  EXPECT_EQ(got, real_all(dest(), {"results.csv", "runs/x/weights.bin", ".hidden/state"}));
  EXPECT_EQ(dir.read("out/runs/x/weights.bin"), "w");
  // The run's log is written beside the outputs but is no output.
  EXPECT_EQ(dir.read("out/my-notebook.log"), Json::array({event("done\n")}).dump());
  // A second pull into the same folder lists every file of the run again.
  EXPECT_EQ(service::pull_output(REF, dest()), got);
}

TEST_F(OutputsTest, TheFilterDecidesWhatIsFetched) {
  add_outputs({{.name = "a.csv", .bytes = "1"}, {.name = "runs/b.csv", .bytes = "2"}, {.name = "model.pt", .bytes = "3"},
               {.name = "tmp.csv", .bytes = "4"}});
  dir.write("out/keep.pt", "mine");  // there before: never deleted, never listed
  auto got = service::pull_output(REF, dest(), {.only = {"*.csv"}, .exclude = {"tmp*"}});
  EXPECT_EQ(got, real_all(dest(), {"a.csv", "runs/b.csv"}));
  EXPECT_FALSE(fs::exists(dest() / "model.pt"));
  EXPECT_FALSE(fs::exists(dest() / "tmp.csv"));
  EXPECT_EQ(dir.read("out/keep.pt"), "mine");
  EXPECT_TRUE(fs::exists(dest() / "my-notebook.log"));  // the log never goes through the filter
  EXPECT_EQ(kaggle.count("/storage/"), 2u);
}

// Every output file not saved for its name is named, with why, and the pull fails: nothing
// leaves the folder; a name that climbs out and back in is saved where it stays; of two of one
// name the first is kept; an output of the run log's name keeps its place and the log is named.
TEST_F(OutputsTest, EveryNameNotSavedIsNamedWithWhyAndNothingLeavesTheFolder) {
  TempDir outside;
  fs::create_directories(dest());
  fs::create_directory_symlink(outside.path(), dest() / "link");
  const std::string leaves = "its name would leave the folder", folder = "its name is the folder itself";
  add_outputs({{.name = "../escaped.txt", .bytes = "x"},
               {.name = (outside / "absolute.txt").string(), .bytes = "x"},
               {.name = "sub/../../up.txt", .bytes = "x"},
               {.name = "link/through.txt", .bytes = "x"},
               {.name = "..", .bytes = "x"},
               {.name = ".", .bytes = "x"},
               {.name = "sub/..", .bytes = "x"},
               {.name = "", .bytes = "x"},
               {.name = "trail/", .bytes = "x"},
               {.name = std::string("nul\0x.txt", 9), .bytes = "x"},
               {.name = "bad\ufffd.txt", .bytes = "x"},
               {.name = "sub/../inside.txt", .bytes = "inside"},
               {.name = "a//b.txt", .bytes = "b"},
               {.name = "fine.txt", .bytes = "first"},
               {.name = "./fine.txt", .bytes = "second"},
               {.name = "my-notebook.log", .bytes = "the run's own"}});
  testing::internal::CaptureStderr();
  std::vector<std::string> got, failed;
  try {
    service::pull_output(REF, dest());
    ADD_FAILURE() << "the pull did not fail";
  } catch (const service::OutputsIncomplete& e) {
    got = e.files();
    for (const auto& f : e.failed()) {
      failed.push_back((f.shown.empty() ? f.target.lexically_relative(dest()).string() : f.shown) + ": " + f.reason);
    }
  }
  const std::string warnings = testing::internal::GetCapturedStderr();
  EXPECT_EQ(got, real_all(dest(), {"a/b.txt", "fine.txt", "inside.txt", "my-notebook.log"}));
  std::vector<std::string> expected = {
      "'': its name is empty",
      "'.': " + folder,
      "'..': " + leaves,
      "'../escaped.txt': " + leaves,
      "'" + (outside / "absolute.txt").string() + "': " + leaves,
      "'bad\ufffd.txt': its name holds a character that could not be read",
      "'link/through.txt': " + leaves,
      "'nul\\x00x.txt': its name holds a NUL character",
      "'sub/..': " + folder,
      "'sub/../../up.txt': " + leaves,
      "'trail/': its name ends in \"/\", as a folder's does",
      "fine.txt: an output file of that name came before it",
      "my-notebook.log: the run's log: an output file of that name was saved there",
  };
  std::sort(failed.begin(), failed.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(failed, expected);
  EXPECT_EQ(dir.read("out/fine.txt"), "first");
  EXPECT_EQ(dir.read("out/inside.txt"), "inside");
  EXPECT_EQ(dir.read("out/my-notebook.log"), "the run's own");
  EXPECT_EQ(warnings, "");  // each is named once, in the failure list
  EXPECT_FALSE(fs::exists(dir / "escaped.txt"));
  EXPECT_FALSE(fs::exists(dir / "up.txt"));
  EXPECT_FALSE(fs::exists(dest() / "sub"));
  EXPECT_TRUE(fs::is_empty(outside.path()));
  EXPECT_EQ(kaggle.count("/storage/"), 4u);  // only the files saved were fetched
}

// Before the download, what a killed download left in the folder goes, by the record: files that
// only look like its temps — the user's, at any depth, or another program's it is still
// writing — stay as they are.
TEST_F(OutputsTest, APullKeepsFilesThatOnlyLookLikeItsTemps) {
  add_outputs({{.name = "results.csv", .bytes = "a,b\n"}});
  const std::vector<std::string> look_alikes = {"notes.1734278400.tmp", "work/model.checkpoint.tmp",
                                                "analysis.2024121501.tmp", "export.abcdefghij.tmp"};
  for (const auto& name : look_alikes) dir.write("out/" + name, "mine");
  const int writing = ::open((dest() / "export.abcdefghij.tmp").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  const fs::path left = testing_support::killed_write_temp(dest() / "runs/weights.bin");

  const auto got = service::pull_output(REF, dest());
  EXPECT_EQ(got, real_all(dest(), {"results.csv"}));
  EXPECT_FALSE(fs::exists(left));
  for (const auto& name : look_alikes) EXPECT_EQ(dir.read("out/" + name), "mine") << name;
  ::close(writing);
}

// Files that did not come down are a failure that still carries what did: the result as it
// would be, and each failed file once, in order of where it would have gone. A refused storage
// link is no refused sign-in: the pull is not repeated for it.
TEST_F(OutputsTest, WhatDidNotComeDownFailsTheCallWithWhatDid) {
  add_outputs({{.name = "z/expired.bin", .bytes = "z", .expired_links = 2},
               {.name = "kept.csv", .bytes = "k"},
               {.name = "gone.txt", .bytes = "g"},
               {.name = "a/expired.bin", .bytes = "a", .expired_links = 2, .expired_status = 400}});
  kaggle.script("/storage/kernels/" + std::string(REF) + "/2", Reply::html(404));
  const std::optional<service::OutputsIncomplete> failure = incomplete_pull();
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->files(), real_all(dest(), {"kept.csv"}));
  std::vector<std::pair<std::string, std::string>> failed;
  for (const auto& f : failure->failed()) failed.emplace_back(f.target.lexically_relative(dest()).string(), f.reason);
  EXPECT_EQ(failed, (std::vector<std::pair<std::string, std::string>>{
                        {"a/expired.bin", "400 Bad Request"}, {"gone.txt", "404 Not Found"}, {"z/expired.bin", "403 Forbidden"}}));
  EXPECT_EQ(dir.read("out/my-notebook.log"), Json::array({event("done\n")}).dump());
  EXPECT_EQ(kaggle.count("ListKernelSessionOutput"), 2u);
  EXPECT_EQ(kaggle.count("/storage/kernels/" + std::string(REF) + "/1"), 1u);
}

// A fresh listing Kaggle refuses as a login (the sign-in lapsed during a long pull) keeps what
// came, the log included, and carries the refused sign-in as the ending; nothing is repeated.
TEST_F(OutputsTest, ARefusedFreshListingKeepsWhatCameAndEndsAsARefusedSignIn) {
  kaggle.add_kernel({.ref = REF,
                     .log_events = {event("done\n")},
                     .outputs = {{.name = "a.csv", .bytes = "a", .expired_links = 1}, {.name = "b.csv", .bytes = "b"}},
                     .sign_in_lapses_after_expired_link = true});
  const std::optional<service::OutputsIncomplete> failure = incomplete_pull();
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->files(), real_all(dest(), {"b.csv"}));
  ASSERT_EQ(failure->failed().size(), 1u);
  EXPECT_EQ(failure->failed()[0].name, "a.csv");
  EXPECT_EQ(dir.read("out/my-notebook.log"), Json::array({event("done\n")}).dump());
  ASSERT_TRUE(failure->ending());
  try {
    std::rethrow_exception(failure->ending());
  } catch (const service::SignInRefused& refused) {
    EXPECT_EQ(refused.detail(), "401 Unauthorized: Unauthenticated");
  } catch (...) {
    ADD_FAILURE() << "not a refused sign-in";
  }
  EXPECT_EQ(kaggle.count("ListKernelSessionOutput"), 2u);
  EXPECT_EQ(kaggle.count("/storage/"), 2u);
}

// The same with an access token from its file: the refusal names that file, not kaggle.json.
TEST_F(OutputsTest, ARefusedFreshListingNamesTheTokenFileInUse) {
  kaggle.add_access_token("tester", "KGAT_pulling0123");
  env.unset("KAGGLE_USERNAME");
  env.unset("KAGGLE_KEY");
  const auto token_file = home.write(".kaggle/access_token", "KGAT_pulling0123");
  ::chmod(token_file.c_str(), 0600);
  kaggle.add_kernel({.ref = REF,
                     .outputs = {{.name = "a.csv", .bytes = "a", .expired_links = 1}},
                     .sign_in_lapses_after_expired_link = true});
  const std::optional<service::OutputsIncomplete> failure = incomplete_pull();
  ASSERT_TRUE(failure && failure->ending());
  try {
    std::rethrow_exception(failure->ending());
  } catch (const service::SignInRefused& refused) {
    EXPECT_EQ(refused.place(), kaggle::CredentialsPlace::file(token_file.string()));
  } catch (...) {
    ADD_FAILURE() << "not a refused sign-in";
  }
}

/// Every entry below `root`, folders included, relative to it ("x", "x/y").
std::set<std::string> entries_below(const fs::path& root) {
  std::set<std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    out.insert(entry.path().lexically_relative(root).generic_string());
  }
  return out;
}

// A name the disk cannot hold costs that one file: it is a failed file, named with why, whatever
// stands in its place stays, "after.txt", which Kaggle lists last, and the run's log still come
// down, and the download folder holds no folder made for the name. A name that would leave the
// folder, and a log the disk cannot hold, are skipped with a warning instead.
struct UnsaveableNameCase {
  std::string label;
  std::vector<FakeOutputFile> outputs;  ///< "after.txt" follows them
  std::vector<std::string> saved;       ///< listed besides "after.txt"
  std::set<std::string> entries;        ///< the folder's whole content afterwards
  std::vector<std::pair<std::string, std::string>> failed;  ///< where each would have gone, and why
  std::string warning;                  ///< the line on standard error, when one is due
  std::vector<std::string> users = {};  ///< the user's files in the folder beforehand
};

const std::string DEEP_NAME = [] {
  std::string name;
  for (int i = 0; i < 5000; ++i) name += "d/";
  return name + "f.txt";
}();
const std::string LONG_NAME = "sub/" + std::string(300, 'n');

std::vector<UnsaveableNameCase> unsaveable_name_cases() {
  const std::string folder_there = "a folder of that name is already there";
  const std::string too_long = "its name is longer than the system allows";
  return {
      {"FileThenFolder", {{.name = "x", .bytes = "file"}, {.name = "x/y", .bytes = "inner"}}, {"x"},
       {"x", "after.txt", "my-notebook.log"}, {{"x/y", "a file is in the way of one of its folders"}}, ""},
      {"FolderThenFile", {{.name = "x/y", .bytes = "inner"}, {.name = "x", .bytes = "file"}}, {"x/y"},
       {"x", "x/y", "after.txt", "my-notebook.log"}, {{"x", folder_there}}, ""},
      {"AFolderOfTheUsers", {{.name = "results", .bytes = "file"}}, {},
       {"results", "results/mine.txt", "after.txt", "my-notebook.log"}, {{"results", folder_there}}, "",
       {"results/mine.txt"}},
      {"NameOverTheLimit", {{.name = LONG_NAME, .bytes = "n"}}, {}, {"after.txt", "my-notebook.log"},
       {{LONG_NAME, too_long}}, ""},
      {"FolderNameOverTheLimit", {{.name = LONG_NAME + "/f.txt", .bytes = "n"}}, {}, {"after.txt", "my-notebook.log"},
       {{LONG_NAME + "/f.txt", too_long}}, ""},
      {"PathOverTheLimit", {{.name = DEEP_NAME, .bytes = "d"}}, {}, {"after.txt", "my-notebook.log"},
       {{DEEP_NAME, "its path is longer than the system allows"}}, ""},
      {"FolderWhereTheLogGoes", {{.name = "my-notebook.log/inner.txt", .bytes = "i"}}, {"my-notebook.log/inner.txt"},
       {"my-notebook.log", "my-notebook.log/inner.txt", "after.txt"}, {},
       "Skipped the run log 'my-notebook.log': a folder of that name is already there"},
      {"LeadingOutside", {{.name = "../escaped.txt", .bytes = "x"}}, {}, {"after.txt", "my-notebook.log"},
       {{"../escaped.txt", "its name would leave the folder"}}, ""},
  };
}

void PrintTo(const UnsaveableNameCase& row, std::ostream* out) { *out << row.label; }

class UnsaveableNameTest : public OutputsTest, public testing::WithParamInterface<UnsaveableNameCase> {};

TEST_P(UnsaveableNameTest, FailsThatFileAloneAndSavesTheRest) {
  const auto& row = GetParam();
  auto outputs = row.outputs;
  outputs.push_back({.name = "after.txt", .bytes = "after"});
  add_outputs(outputs);
  for (const auto& name : row.users) dir.write("out/" + name, "mine");
  auto saved = row.saved;
  saved.push_back("after.txt");

  testing::internal::CaptureStderr();
  std::vector<std::string> got;
  std::vector<std::pair<std::string, std::string>> failed;
  try {
    got = service::pull_output(REF, dest());
  } catch (const service::OutputsIncomplete& e) {
    got = e.files();
    for (const auto& f : e.failed()) failed.emplace_back(f.target.lexically_relative(dest()).string(), f.reason);
    EXPECT_FALSE(e.ending());
  } catch (const std::exception& e) {
    testing::internal::GetCapturedStderr();
    FAIL() << "the download ended: " << std::string(e.what()).substr(0, 300);
  }
  std::string warnings = testing::internal::GetCapturedStderr();

  EXPECT_EQ(got, real_all(dest(), saved));
  EXPECT_EQ(failed, row.failed);
  EXPECT_EQ(dir.read("out/after.txt"), "after");
  EXPECT_EQ(entries_below(dest()), row.entries);
  for (const auto& name : row.users) EXPECT_EQ(dir.read("out/" + name), "mine") << name;
  EXPECT_FALSE(fs::exists(dir / "escaped.txt"));
  if (row.warning.empty()) {
    EXPECT_EQ(warnings, "");
  } else {
    EXPECT_NE(warnings.find(row.warning + "\n"), std::string::npos) << warnings.substr(0, 500);
  }
  if (row.entries.count("my-notebook.log/inner.txt") == 0) {
    EXPECT_EQ(dir.read("out/my-notebook.log"), Json::array({event("done\n")}).dump());
  }
  // A name refused before the fetch costs no download.
  EXPECT_EQ(kaggle.count("/storage/"), saved.size());
}

INSTANTIATE_TEST_SUITE_P(Names, UnsaveableNameTest, testing::ValuesIn(unsaveable_name_cases()),
                         [](const auto& info) { return info.param.label; });

// A name just under the limit is saved: the download's temp file beside it fits as well.
TEST_F(OutputsTest, ANameJustUnderTheLimitIsSaved) {
  const std::string name = "sub/" + std::string(250, 'm');
  add_outputs({{.name = name, .bytes = "m"}});
  testing::internal::CaptureStderr();
  std::vector<std::string> got = service::pull_output(REF, dest());
  EXPECT_EQ(testing::internal::GetCapturedStderr().find("Skipped"), std::string::npos);
  EXPECT_EQ(got, real_all(dest(), {name}));
  EXPECT_EQ(dir.read("out/" + name), "m");
}

/// Caps the size of any file this process writes, for the length of a test.
class FileSizeCap {
 public:
  explicit FileSizeCap(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    old_handler_ = ::signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead
    rlimit capped = saved_;
    capped.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &capped);
  }
  ~FileSizeCap() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, old_handler_);
  }
  FileSizeCap(const FileSizeCap&) = delete;
  FileSizeCap& operator=(const FileSizeCap&) = delete;

 private:
  rlimit saved_{};
  sighandler_t old_handler_;
};

TEST_F(OutputsTest, AFileOverTheSizeLimitFailsAloneAndTheRestStillCome) {
  // A smaller file still fits under the limit, as under a full disk: the log among them.
  add_outputs({{.name = "big.bin", .generated_size = 256 * 1024}, {.name = "after.txt", .bytes = "after"}});
  std::optional<service::OutputsIncomplete> failure;
  {
    FileSizeCap cap(64 * 1024);
    failure = incomplete_pull();
  }
  ASSERT_TRUE(failure);
  ASSERT_EQ(failure->failed().size(), 1u);
  EXPECT_EQ(failure->failed()[0].target, dest() / "big.bin");
  EXPECT_EQ(failure->failed()[0].reason, "it is larger than the system allows");
  EXPECT_EQ(failure->files(), real_all(dest(), {"after.txt"}));
  EXPECT_EQ(entries_below(dest()), (std::set<std::string>{"after.txt", "my-notebook.log"}));
}

TEST_F(OutputsTest, AFailingDiskStillEndsTheDownload) {
  // What every file would meet is no fault of one name: nothing after it is fetched.
  add_outputs({{.name = "big.bin", .generated_size = 256 * 1024}, {.name = "after.txt", .bytes = "after"}});
  fs::create_directories(dest());
  fs::permissions(dest(), fs::perms::owner_read | fs::perms::owner_exec);  // a folder that takes no file
  std::optional<int> err;
  testing_support::without_privileges([&] {
    try {
      service::pull_output(REF, dest());
    } catch (const base::OsError& e) {
      err = e.error_number();
    }
  });
  fs::permissions(dest(), fs::perms::owner_all);
  EXPECT_EQ(err, EACCES);
  EXPECT_EQ(kaggle.count("/storage/"), 0u);
  EXPECT_TRUE(fs::is_empty(dest()));
}

TEST_F(OutputsTest, WithoutAManifestTheNewFilesAreTheResult) {
  // Stands for a client that reports nothing: the files new since `before` count.
  TempDir d;
  d.write("old.txt", "o");
  auto before = service::detail::snapshot_files(d.path());
  d.write("new.txt", "n");
  d.write("sub/deep.txt", "n");
  d.write("my-notebook.log", "log");
  EXPECT_EQ(service::detail::collect_output(REF, d.path(), before, std::nullopt, {}), real_all(d.path(), {"new.txt", "sub/deep.txt"}));
  EXPECT_EQ(service::detail::collect_output(REF, d.path(), before, std::vector<fs::path>{}, {}),
            real_all(d.path(), {"new.txt", "sub/deep.txt"}));
}

TEST_F(OutputsTest, WithoutAManifestTheFilterLeavesOutButDeletesNothing) {
  // A file new since `before` that the client never reported may be another program's.
  TempDir d;
  auto before = service::detail::snapshot_files(d.path());
  d.write("out.csv", "c");
  d.write("theirs.bin", "written meanwhile by someone else");
  EXPECT_EQ(service::detail::collect_output(REF, d.path(), before, std::nullopt, {.only = {"*.csv"}}),
            real_all(d.path(), {"out.csv"}));
  EXPECT_EQ(d.read("theirs.bin"), "written meanwhile by someone else");
}

TEST_F(OutputsTest, ManifestItemsAreCheckedResolvedAndListedOnce) {
  TempDir d, outside;
  d.write("a.txt", "a");
  d.write("B.txt", "b");
  d.write("folder/x", "x");
  outside.write("secret.txt", "s");
  fs::create_symlink(outside / "secret.txt", d / "leak.txt");
  std::vector<fs::path> manifest = {"a.txt",       d / "a.txt", d / "B.txt", "missing.txt", d / "folder",
                                    outside / "secret.txt", "leak.txt", d / "my-notebook.log"};
  d.write("my-notebook.log", "");
  EXPECT_EQ(service::detail::collect_output(REF, d.path(), {}, manifest, {}), real_all(d.path(), {"B.txt", "a.txt"}));
}

TEST_F(OutputsTest, TheFilterOnThisSideDeletesOnlyWrittenFilesInsideTheFolder) {
  TempDir d, outside;
  d.write("keep.csv", "k");
  d.write("drop.bin", "d");
  d.write("my-notebook.log", "log");
  d.write("untouched.bin", "there before, not in the manifest");
  outside.write("victim.bin", "v");
  fs::create_symlink(outside / "victim.bin", d / "link.bin");
  std::vector<fs::path> manifest = {d / "keep.csv", d / "drop.bin", d / "my-notebook.log", outside / "victim.bin",
                                    d / "link.bin"};
  auto got = service::detail::collect_output(REF, d.path(), {}, manifest, {.only = {"*.csv"}});
  EXPECT_EQ(got, real_all(d.path(), {"keep.csv"}));
  EXPECT_FALSE(fs::exists(d / "drop.bin"));
  EXPECT_TRUE(fs::exists(d / "my-notebook.log"));
  EXPECT_TRUE(fs::exists(d / "untouched.bin"));
  EXPECT_EQ(outside.read("victim.bin"), "v");
  EXPECT_TRUE(fs::is_symlink(d / "link.bin"));
}

TEST(OutputHelpers, SnapshotListsRegularFilesAtAnyDepth) {
  TempDir d, outside;
  d.write(".dot", "1");
  d.write("a/b/c.txt", "2");
  outside.write("target.txt", "3");
  outside.write("inner/file.txt", "4");
  fs::create_symlink(outside / "target.txt", d / "to-file");
  fs::create_directory_symlink(outside / "inner", d / "to-folder");
  fs::create_symlink(d / "nowhere", d / "dangling");
  EXPECT_EQ(service::detail::snapshot_files(d.path()),
            (std::set<std::string>{real(d / ".dot"), real(d / "a/b/c.txt"), real(outside / "target.txt")}));
  EXPECT_TRUE(service::detail::snapshot_files(d / "missing").empty());
}

}  // namespace
}  // namespace service_test
