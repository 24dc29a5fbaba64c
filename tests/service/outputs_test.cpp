#include "service/outputs.h"

#include "service_fixture.h"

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

TEST_F(OutputsTest, HostileNamesAreRefusedAndNothingLeavesTheFolder) {
  TempDir outside;
  fs::create_directories(dest());
  fs::create_directory_symlink(outside.path(), dest() / "link");
  add_outputs({{.name = "../escaped.txt", .bytes = "x"},
               {.name = (outside / "absolute.txt").string(), .bytes = "x"},
               {.name = "sub/../../up.txt", .bytes = "x"},
               {.name = "link/through.txt", .bytes = "x"},
               {.name = "fine.txt", .bytes = "ok"}});
  testing::internal::CaptureStderr();
  auto got = service::pull_output(REF, dest());
  std::string warnings = testing::internal::GetCapturedStderr();
  EXPECT_EQ(got, real_all(dest(), {"fine.txt"}));
  EXPECT_FALSE(fs::exists(dir / "escaped.txt"));
  EXPECT_FALSE(fs::exists(dir / "up.txt"));
  EXPECT_TRUE(fs::is_empty(outside.path()));
  for (const char* name : {"'../escaped.txt'", "'sub/../../up.txt'", "'link/through.txt'", "absolute.txt'"}) {
    EXPECT_NE(warnings.find(name), std::string::npos) << name << " in " << warnings;
  }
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
