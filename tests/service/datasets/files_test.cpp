// A dataset's files, and downloads unpacked safely into a folder.
#include "service/datasets/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>

#include "base/error.h"
#include "base/exit.h"
#include "base/folder_fd.h"
#include "base/private_dir.h"
#include "fixture.h"
#include "kaggle/archive.h"
#include "service/failures.h"
#include "service/zip_builder.h"
#include "state/paths.h"
#include "support/left_behind.h"

namespace dataset_test {
namespace {

namespace fs = std::filesystem;
using Files = std::vector<std::string>;

TEST_F(DatasetTest, FileListingFollowsTokensInPageOrder) {
  FakeDataset d{.ref = "tester/weather-data"};
  for (int i = 0; i < 45; ++i) d.files.push_back({"f" + std::to_string(100 + i) + ".csv", 1536});
  kaggle.add_dataset(d);
  auto rows = service::datasets::detail::dataset_files(client(), "tester/weather-data/versions/2").rows;
  auto asked = kaggle.requests("ListDatasetFiles");
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[0].json()["datasetVersionNumber"], 2);
  EXPECT_FALSE(asked[0].json().contains("pageToken"));
  EXPECT_NE(asked[1].json().value("pageToken", ""), "");
  ASSERT_EQ(rows.size(), 45u);
  EXPECT_EQ(rows[0], (service::datasets::DatasetFileRow{"f100.csv", "1.5 KB"}));
  EXPECT_EQ(rows[44].name, "f144.csv");
  EXPECT_EQ(service::datasets::to_json(rows[0]).dump(), R"({"name":"f100.csv","size":"1.5 KB"})");
}

TEST_F(DatasetTest, FileListingStopsOnAnEmptyPageOrTheCap) {
  kaggle.script("ListDatasetFiles", Reply::json({{"datasetFiles", {{{"name", "a.csv"}}}}, {"nextPageToken", "t1"}}));
  kaggle.script("ListDatasetFiles", Reply::json({{"datasetFiles", base::Json::array()}, {"nextPageToken", "t2"}}));
  EXPECT_EQ(service::datasets::detail::dataset_files(client(), "tester/x").rows,
            (std::vector<service::datasets::DatasetFileRow>{{"a.csv", "0.0 B"}}));
  EXPECT_EQ(kaggle.count("ListDatasetFiles"), 2u);

  // Tokens that never run out, each page new: 501 requests, then every row so far.
  for (int i = 0; i < 501; ++i) {
    const auto n = std::to_string(i);
    kaggle.script("ListDatasetFiles", Reply::json({{"datasetFiles", {{{"name", "f" + n}}}}, {"nextPageToken", "t" + n}}));
  }
  const auto capped = service::datasets::detail::dataset_files(client(), "tester/x");
  EXPECT_EQ(capped.rows.size(), 501u);
  EXPECT_FALSE(capped.repeated);
  EXPECT_EQ(kaggle.count("ListDatasetFiles"), 503u);
}

// Kaggle handing out a token again, or a page of files already listed, would only lead round
// the same pages: the walk stops there, each file listed once.
TEST_F(DatasetTest, FileListingStopsWherePagesRepeat) {
  using Page = std::pair<std::vector<std::string>, std::string>;  // names, next token
  struct Case {
    const char* name;
    std::vector<Page> pages;  ///< the last one answers every further request
    std::vector<std::string> rows;
    std::size_t requests;
  } cases[] = {
      {"one page and its own token", {{{"a.csv"}, "same"}}, {"a.csv"}, 2},
      {"a token handed out again", {{{"a.csv"}, "t1"}, {{"b.csv"}, "t2"}, {{"c.csv"}, "t1"}},
       {"a.csv", "b.csv", "c.csv"}, 3},
      {"new tokens, the same files", {{{"a.csv", "b.csv"}, "t1"}, {{"b.csv", "a.csv"}, "t2"}}, {"a.csv", "b.csv"}, 2},
      {"a page partly new", {{{"a.csv", "b.csv"}, "t1"}, {{"b.csv", "c.csv"}, ""}}, {"a.csv", "b.csv", "c.csv"}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = kaggle.count("ListDatasetFiles");
    for (std::size_t i = 0; i < c.pages.size(); ++i) {
      base::Json files = base::Json::array();
      for (const auto& n : c.pages[i].first) files.push_back({{"name", n}});
      kaggle.script("ListDatasetFiles", Reply::json({{"datasetFiles", files}, {"nextPageToken", c.pages[i].second}}),
                    i + 1 == c.pages.size() ? 1000 : 1);
    }
    const auto listing = service::datasets::detail::dataset_files(client(), "tester/x/versions/99");
    std::vector<std::string> names;
    for (const auto& row : listing.rows) names.push_back(row.name);
    EXPECT_EQ(names, c.rows);
    EXPECT_EQ(listing.repeated, !c.pages.back().second.empty());
    EXPECT_EQ(kaggle.count("ListDatasetFiles") - before, c.requests);
    kaggle.forget_scripts();
  }
}

TEST_F(DatasetTest, FileListingErrorEndsTheCommand) {
  kaggle.script("ListDatasetFiles", Reply::json({{"datasetFiles", {{{"name", "a.csv"}}}}, {"nextPageToken", "t1"}}));
  kaggle.script("ListDatasetFiles", Reply::json({{"errorMessage", "Dataset is being processed"}}));
  try {
    service::datasets::detail::dataset_files(client(), "tester/weather-data/2");
    FAIL();
  } catch (const service::ListingRefused& e) {
    EXPECT_EQ(e.ref(), "tester/weather-data/2");
    EXPECT_EQ(e.detail(), "Dataset is being processed");
  }
}

class DownloadTest : public DatasetTest {
 protected:
  void add(const std::vector<ZipEntry>& entries) {
    kaggle.add_dataset({.ref = "other/weather-data", .zip = make_zip(entries), .is_private = false});
  }
  /// Nothing of the download's own scratch work is left in `dest`.
  static void expect_no_leftovers(const fs::path& dest) {
    for (const auto& e : fs::directory_iterator(dest)) {
      EXPECT_EQ(e.path().filename().string().rfind(".tovrin-download-", 0), std::string::npos) << e.path();
    }
  }
};

TEST_F(DownloadTest, UnpacksIntoANewFolderAndListsEveryFileThere) {
  add({{"train.csv", "a,b\n1,2\n"}, {"images/", "", AE_IFDIR}, {"images/cat.png", "PNG"}});
  fs::path dest = dir / "datasets/other/weather-data";
  auto files = service::datasets::detail::download_dataset(client(), "other/weather-data", dest, true);
  EXPECT_EQ(files, (Files{(dest / "images/cat.png").string(), (dest / "train.csv").string()}));
  EXPECT_EQ(dir.read("datasets/other/weather-data/train.csv"), "a,b\n1,2\n");
  expect_no_leftovers(dest);

  // Files already there are listed too, in path order; a second download replaces its own.
  dir.write("datasets/other/weather-data/notes.txt", "mine");
  dir.write("datasets/other/weather-data/train.csv", "stale");
  files = service::datasets::detail::download_dataset(client(), "other/weather-data", dest, true);
  EXPECT_EQ(files, (Files{(dest / "images/cat.png").string(), (dest / "notes.txt").string(),
                          (dest / "train.csv").string()}));
  EXPECT_EQ(dir.read("datasets/other/weather-data/train.csv"), "a,b\n1,2\n");
}

TEST_F(DownloadTest, WithoutUnzipTheArchiveIsTheResult) {
  add({{"train.csv", "x"}});
  fs::path dest = dir / "d";
  auto files = service::datasets::detail::download_dataset(client(), "other/weather-data/versions/3", dest, false);
  EXPECT_EQ(files, Files{(dest / "weather-data.zip").string()});
  EXPECT_EQ(kaggle.requests("DownloadDataset")[0].json()["datasetVersionNumber"], 3);
  expect_no_leftovers(dest);
}

TEST_F(DownloadTest, HostileEntriesAreRefusedAndReported) {
  const std::string absolute = (dir / "absolute.txt").string();
  dir.write("outside/keep.txt", "keep");
  fs::path dest = dir / "inside/dest";
  fs::create_directories(dest);
  fs::create_symlink(dir / "outside", dest / "escape");  // a link already in the folder
  add({
      {"../evil.txt", "x"},
      {absolute, "x"},
      {"a/../../x.txt", "x"},
      {"link", "", AE_IFLNK, "/etc/passwd"},
      {"good.txt", "fine"},
      {"tty", "", AE_IFCHR},
      {"escape/planted.txt", "x"},
  });
  auto files = service::datasets::detail::download_dataset(client(), "other/weather-data", dest, true);
  EXPECT_EQ(files, Files{(dest / "good.txt").string()});
  EXPECT_FALSE(fs::exists(dir / "inside/evil.txt"));
  EXPECT_FALSE(fs::exists(absolute));
  EXPECT_FALSE(fs::exists(dir / "x.txt"));
  EXPECT_FALSE(fs::exists(dir / "outside/planted.txt"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dest / "link")));
  EXPECT_FALSE(fs::exists(dest / "tty"));
  const std::string out = cap.out();
  for (const std::string& line : std::vector<std::string>{
           "Skipped archive entry '../evil.txt': it would leave the folder",
        "Skipped archive entry '" + absolute + "': it would leave the folder",
        "Skipped archive entry 'a/../../x.txt': it would leave the folder",
        "Skipped archive entry 'link': links are not extracted",
        "Skipped archive entry 'tty': only files and folders are extracted", "Skipped archive entry 'escape/planted.txt'"}) {
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  }
}

// An entry whose name no path could name is refused before anything of it is made: the rest is
// saved, and nothing of it is left behind.
TEST_F(DownloadTest, AnEntryNoPathCouldNameIsRefusedAndLeavesNothing) {
  std::string deep;
  for (int i = 0; i < 3000; ++i) deep += "a/";
  deep += "f.csv";
  add({{"ok.csv", "1"}, {deep, "2"}});
  const fs::path dest = dir / "d";
  auto files = service::datasets::detail::download_dataset(client(), "other/weather-data", dest, true);
  EXPECT_EQ(files, Files{(dest / "ok.csv").string()});
  EXPECT_NE(cap.out().find("Skipped archive entry 'a/a/"), std::string::npos) << cap.out();
  EXPECT_NE(cap.out().find("/f.csv': its name is too long"), std::string::npos) << cap.out();
  EXPECT_FALSE(fs::exists(dest / "a"));
  expect_no_leftovers(dest);
}

// A download killed midway left its scratch folder, with part of the archive, in the dataset's
// folder: the next download removes it and never lists it. Another download still running keeps
// its own; a folder of the user's with a like name is theirs.
TEST_F(DownloadTest, AKilledDownloadsScratchIsSweptAndNeverListed) {
  add({{"train.csv", "a,b\n"}});
  const fs::path dest = dir / "d";
  dir.write("d/.tovrin-download-notes/mine.txt", "mine");
  auto download_in_flight = [&] {
    return [&] {
      base::file::PrivateDir scratch(dest, std::string(service::datasets::DOWNLOAD_SCRATCH_PREFIX));
      std::ofstream(scratch.path() / "weather-data.zip") << "PK\x03\x04 the first half";
      scratch.own(scratch.path() / "weather-data.zip");
      testing_support::hold_here();
    };
  };
  auto scratches = [&] {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dest)) {
      if (service::datasets::is_download_scratch(e.path().filename().string())) out.push_back(e.path());
    }
    return out;
  };
  testing_support::ForkedHolder(download_in_flight()).kill();
  testing_support::ForkedHolder running(download_in_flight());
  ASSERT_EQ(scratches().size(), 2u);

  auto files = service::datasets::detail::download_dataset(client(), "other/weather-data", dest, true);
  EXPECT_EQ(files, (Files{(dest / ".tovrin-download-notes/mine.txt").string(), (dest / "train.csv").string()}));
  ASSERT_EQ(scratches().size(), 1u);
  EXPECT_EQ(service::datasets::detail::files_under(dest), files);
  running.kill();
  EXPECT_EQ(service::datasets::detail::download_dataset(client(), "other/weather-data", dest, true), files);
  EXPECT_EQ(scratches(), std::vector<fs::path>{});
}

// A download killed as it unpacks leaves nothing in its scratch folder the record does not show
// to be its own, whichever file the kill comes at, even before the file is recorded: a file has
// no name until it is, so the next download's sweep takes the scratch folder whole.
TEST_F(DownloadTest, AKillAsAFileIsUnpackedLeavesNothingTheSweepCannotTake) {
  const int probe = ::open(dir.path().c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (probe < 0) GTEST_SKIP() << "this file system makes no file without a name";
  ::close(probe);
  dir.write("archive.zip", make_zip({{"a.csv", "1"}, {"sub/b.csv", "2"}, {"sub/c.csv", "3"}}));
  for (const char* at : {"a.csv", "b.csv", "c.csv"}) {
    SCOPED_TRACE(at);
    const fs::path dest = dir / "d" / at;
    fs::create_directories(dest);
    testing_support::ForkedHolder killed([&] {
      base::file::PrivateDir scratch(dest, std::string(service::datasets::DOWNLOAD_SCRATCH_PREFIX));
      const auto folder = base::file::FolderFd::of_descriptor(scratch.fd());
      kaggle::archive::extract_zip(dir / "archive.zip", *folder, scratch.path(), [&](const kaggle::archive::Made& m) {
        if (m.path.filename() == at) ::_exit(9);  // as a SIGKILL ends it: before the file is recorded
        if (m.id) scratch.own(*m.id, m.folder);
      });
      ::_exit(1);
    });
    ASSERT_EQ(killed.kill(), 9);
    base::file::remove_orphan_dirs(dest, service::datasets::DOWNLOAD_SCRATCH_PREFIX);
    EXPECT_TRUE(fs::is_empty(dest));
  }
}

// A folder of the user's with the scratch folders' form of name was not made by a download:
// the next download leaves it, and what is in it, alone.
TEST_F(DownloadTest, AUsersFolderNamedLikeAScratchFolderSurvives) {
  add({{"train.csv", "a,b\n"}});
  const fs::path dest = dir / "d";
  dir.write("d/.tovrin-download-2024ab/thesis.tex", "mine");
  service::datasets::detail::download_dataset(client(), "other/weather-data", dest, true);
  EXPECT_EQ(dir.read("d/train.csv"), "a,b\n");
  EXPECT_EQ(dir.read("d/.tovrin-download-2024ab/thesis.tex"), "mine");
}

TEST_F(DownloadTest, ADamagedArchiveFailsAndLeavesNoScratch) {
  kaggle.add_dataset({.ref = "other/weather-data", .zip = "PK\x03\x04 this is not a zip", .is_private = false});
  fs::path dest = dir / "d";
  EXPECT_THROW(service::datasets::detail::download_dataset(client(), "other/weather-data", dest, true), kaggle::archive::ArchiveError);
  EXPECT_FALSE(fs::exists(dest));  // made for the download, scratch and all, and gone again
}

TEST_F(DownloadTest, AFailedDownloadLeavesTheFolderAsItWas) {
  // Bytes that do not compress, so that the cuts fall inside the files.
  auto noise = [](unsigned seed) {
    std::string out(4000, '\0');
    for (auto& c : out) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
    return out;
  };
  std::string zip = make_zip({{"a.csv", noise(1)}, {"b.csv", noise(2)}});
  const size_t second = zip.find("PK\x03\x04", 4);
  ASSERT_NE(second, std::string::npos);
  struct Case {
    const char* name;
    FakeDataset dataset;
    bool archive_error;  ///< else the transfer fails
  };
  const Case cases[] = {
      {"damaged after its first file", {.ref = "other/cut", .zip = zip.substr(0, second + 100), .is_private = false}, true},
      {"no archive at all", {.ref = "other/junk", .zip = "PK\x03\x04 this is not a zip", .is_private = false}, true},
      {"download cut midway", {.ref = "other/dropped", .zip = zip, .is_private = false, .zip_cut_after = 1000}, false},
  };
  for (const auto& c : cases) {
    kaggle.add_dataset(c.dataset);
    fs::path dest = dir / c.name;
    dir.write(std::string(c.name) + "/a.csv", "earlier");
    dir.write(std::string(c.name) + "/keep.txt", "mine");
    try {
      service::datasets::detail::download_dataset(client(), c.dataset.ref, dest, true);
      ADD_FAILURE() << c.name << ": the download did not fail";
    } catch (const kaggle::archive::ArchiveError&) {
      EXPECT_TRUE(c.archive_error) << c.name;
    } catch (const std::exception& e) {
      EXPECT_FALSE(c.archive_error) << c.name << ": " << e.what();
    }
    EXPECT_EQ(service::datasets::detail::files_under(dest), (Files{(dest / "a.csv").string(), (dest / "keep.txt").string()})) << c.name;
    EXPECT_EQ(dir.read(std::string(c.name) + "/a.csv"), "earlier") << c.name;
    expect_no_leftovers(dest);

    // A folder made for the download goes again with the parents made for it.
    EXPECT_ANY_THROW(service::datasets::detail::download_dataset(client(), c.dataset.ref, dir / "new" / c.name / "x", true));
    EXPECT_FALSE(fs::exists(dir / "new")) << c.name;
  }
}

TEST_F(DownloadTest, NothingReplacesAFolderOrAFileOfTheOtherKind) {
  add({{"sub/x.csv", "x"}, {"data.csv", "new"}, {"plain.csv", "new"}});
  fs::path dest = dir / "d";
  dir.write("d/sub", "a file where the archive has a folder");
  fs::create_directories(dest / "data.csv");
  dir.write("d/data.csv/inner.txt", "kept");
  auto files = service::datasets::detail::download_dataset(client(), "other/weather-data", dest, true);
  EXPECT_EQ(files, (Files{(dest / "data.csv/inner.txt").string(), (dest / "plain.csv").string(),
                          (dest / "sub").string()}));
  EXPECT_EQ(dir.read("d/sub"), "a file where the archive has a folder");
  const std::string out = cap.out();
  EXPECT_NE(out.find("Skipped archive entry 'sub/x.csv': a file in the folder is in its way"), std::string::npos) << out;
  EXPECT_NE(out.find("Skipped archive entry 'data.csv': a folder of that name is already there"), std::string::npos)
      << out;
  expect_no_leftovers(dest);
}

TEST_F(DownloadTest, ReferencesAreCheckedBeforeTheyBecomePaths) {
  EXPECT_EQ(service::datasets::default_dataset_dest("other/weather-data"), state::paths::effective_datasets_dir() / "other" / "weather-data");
  EXPECT_EQ(service::datasets::default_dataset_dest(" other/weather-data/versions/2 "),
            state::paths::effective_datasets_dir() / "other" / "weather-data" / "versions" / "2");
  // Every form of a version is its one folder.
  EXPECT_EQ(service::datasets::default_dataset_dest("other/weather-data/02"),
            state::paths::effective_datasets_dir() / "other" / "weather-data" / "versions" / "2");
  EXPECT_THROW(service::datasets::default_dataset_dest("../../etc"), base::ValueError);
  EXPECT_THROW(service::datasets::default_dataset_dest("other/.."), base::ValueError);
  EXPECT_THROW(service::datasets::download_dataset("other/../../x", dir / "never"), base::ValueError);
  EXPECT_THROW(service::datasets::dataset_files("weather-data"), base::ValueError);  // no owner taken for granted
  EXPECT_FALSE(fs::exists(dir / "never"));
  EXPECT_EQ(kaggle.requests().size(), 0u);
}

}  // namespace
}  // namespace dataset_test
