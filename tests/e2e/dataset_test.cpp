// The dataset commands through the built binary against the fake Kaggle: finding, downloading,
// listing and forgetting a dataset; attaching it to a project; uploading a folder and asking
// whether Kaggle has finished with it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "base/json.h"
#include "base/project_files.h"
#include "service/zip_builder.h"
#include "support/fake_kaggle.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using testing_support::FakeKaggle;
using testing_support::ProcessResult;
namespace fs = std::filesystem;

class DatasetE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    kaggle.add_dataset({.ref = "other/weather",
                        .title = "Daily weather",
                        .files = {{"train.csv", 2048}},
                        .zip = dataset_test::make_zip({{"train.csv", "day,temp\n1,20\n"}, {"maps/north.csv", "x"}}),
                        .total_bytes = 2048,
                        .is_private = false});
  }
  ProcessResult tovrin(const std::vector<std::string>& args) {
    return testing_support::run_tovrin(
        args, {.env = testing_support::private_home_env(home.path(), kaggle.env()), .cwd = home.path()});
  }
  static bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

  testing_support::TempDir home;
  FakeKaggle kaggle;
};

TEST_F(DatasetE2E, FindDownloadListAndForget) {
  ProcessResult search = tovrin({"dataset", "search", "weather"});
  EXPECT_EQ(search.status, 0) << search.err;
  EXPECT_TRUE(has(search.out, "other/weather")) << search.out;
  EXPECT_TRUE(has(search.out, "Download with:  tovrin dataset pull <owner/slug>")) << search.out;

  ProcessResult files = tovrin({"dataset", "files", "other/weather"});
  EXPECT_EQ(files.status, 0) << files.err;
  EXPECT_TRUE(has(files.out, "train.csv")) << files.out;

  const fs::path dest = home / "data/datasets/other/weather";
  ProcessResult pull = tovrin({"dataset", "pull", "other/weather"});
  EXPECT_EQ(pull.status, 0) << pull.err;
  EXPECT_TRUE(has(pull.out, "2 file(s) saved to  " + dest.string() + "\n    maps/north.csv\n    train.csv\n"))
      << pull.out;
  EXPECT_EQ(fs::file_size(dest / "train.csv"), 14u);

  ProcessResult local = tovrin({"dataset", "list", "--local"});
  EXPECT_EQ(local.status, 0) << local.err;
  EXPECT_TRUE(has(local.out, "1 local dataset(s)")) << local.out;
  EXPECT_TRUE(has(local.out, "15.0 B")) << local.out;

  // Off a terminal the delete question cannot be asked: nothing happens.
  ProcessResult unasked = tovrin({"dataset", "remove", "other/weather", "--files"});
  EXPECT_EQ(unasked.status, 2);
  EXPECT_TRUE(fs::exists(dest / "train.csv"));

  ProcessResult forget = tovrin({"dataset", "remove", "other/weather"});
  EXPECT_EQ(forget.status, 0) << forget.err;
  EXPECT_TRUE(has(forget.out, "Removed  other/weather  from local index.")) << forget.out;
  EXPECT_TRUE(has(tovrin({"dataset", "list", "--local"}).out, "No datasets recorded locally."));
  EXPECT_TRUE(fs::exists(dest / "train.csv"));

  ProcessResult bad = tovrin({"dataset", "pull", "../../etc"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_TRUE(has(bad.err, "'../../etc' is not a valid dataset reference.")) << bad.err;
}

TEST_F(DatasetE2E, AttachSomeoneElsesDatasetToAProject) {
  const fs::path project = home / "proj";
  fs::create_directories(project);
  {
    std::ofstream meta(project / "kernel-metadata.json");
    meta << R"({"id": "tester/proj", "code_file": "proj.ipynb", "kernel_type": "notebook", "dataset_sources": []})";
  }
  ProcessResult attach = tovrin({"dataset", "attach", "other/weather", "--dir", project.string()});
  EXPECT_EQ(attach.status, 0) << attach.err;
  EXPECT_TRUE(has(attach.out, "Attached  other/weather  to  proj")) << attach.out;

  ProcessResult sources = tovrin({"dataset", "sources", "--dir", project.string()});
  EXPECT_TRUE(has(sources.out, "other/weather  →  /kaggle/input/datasets/other/weather/  (older sessions: "
                               "/kaggle/input/weather/)"))
      << sources.out;

  ProcessResult missing = tovrin({"dataset", "attach", "other/no-such-data", "--dir", project.string()});
  EXPECT_EQ(missing.status, 1);
  EXPECT_TRUE(has(missing.err, "not found on Kaggle, or not visible to your account.")) << missing.err;

  ProcessResult detach = tovrin({"dataset", "detach", "other/weather", "--dir", project.string()});
  EXPECT_EQ(detach.status, 0) << detach.err;
  EXPECT_TRUE(has(detach.out, "Detached  other/weather  from  proj")) << detach.out;
}

// A version given to attach never reaches kernel-metadata.json: Kaggle would refuse the pinned
// source at the push, and the run would go without the data.
TEST_F(DatasetE2E, AnAttachedVersionReachesThePushAsOwnerSlug) {
  const fs::path project = home / "proj";
  fs::create_directories(project);
  std::ofstream(project / "kernel-metadata.json")
      << R"({"id": "tester/my-notebook", "title": "My Notebook", "code_file": "analysis.ipynb", )"
      << R"("language": "python", "kernel_type": "notebook"})";
  std::ofstream(project / "analysis.ipynb") << R"({"cells": [], "metadata": {}, "nbformat": 4, "nbformat_minor": 5})";
  ProcessResult attach = tovrin({"dataset", "attach", "other/weather/versions/3", "--dir", project.string()});
  EXPECT_EQ(attach.status, 0) << attach.err;
  ProcessResult push = tovrin({"push", "--dir", project.string()});
  EXPECT_EQ(push.status, 0) << push.out << push.err;
  auto pushed = kaggle.requests("SaveKernel");
  ASSERT_EQ(pushed.size(), 1u);
  EXPECT_EQ(pushed[0].json()["datasetDataSources"], (base::Json{"other/weather"}));
  ASSERT_TRUE(kaggle.kernel("tester/my-notebook"));
  EXPECT_EQ(kaggle.kernel("tester/my-notebook")->dataset_sources, std::vector<std::string>{"other/weather"});
}

TEST_F(DatasetE2E, UploadAFolderThenAskAboutIt) {
  const fs::path data = home / "Train_CSV";
  fs::create_directories(data);
  std::ofstream(data / "a.csv") << "1,2\n";
  ProcessResult upload = tovrin({"dataset", "upload", data.string()});
  EXPECT_EQ(upload.status, 0) << upload.err;
  EXPECT_TRUE(has(upload.out, "Uploaded →  tester/train-csv")) << upload.out;
  EXPECT_FALSE(fs::exists(data / "dataset-metadata.json"));

  ProcessResult uploads = tovrin({"dataset", "uploads"});
  EXPECT_TRUE(has(uploads.out, "tester/train-csv")) << uploads.out;
  EXPECT_TRUE(has(tovrin({"dataset", "list"}).out, "tester/train-csv"));

  ProcessResult status = tovrin({"--json", "dataset", "status", "tester/train-csv"});
  EXPECT_EQ(status.status, 0) << status.err;
  auto doc = base::json::parse(status.out);
  EXPECT_EQ(doc["command"], "dataset status");
  EXPECT_EQ(doc["data"], (base::Json{{"ref", "tester/train-csv"}, {"status", "not_yet_persisted"}}));
  EXPECT_TRUE(has(status.err, "Kaggle is still processing it")) << status.err;

  for (const auto& r : {upload, uploads, status}) {
    EXPECT_FALSE(has(r.out + r.err, FakeKaggle::DEFAULT_KEY));
  }
}

// A dataset-metadata.json longer than any document of the user's: one line naming it, status 1,
// nothing sent, nothing recorded, the folder as it was.
TEST_F(DatasetE2E, AMetadataFileOverTheCapIsRefusedNamingIt) {
  const fs::path data = home / "big-metadata";
  const fs::path meta = data / "dataset-metadata.json";
  fs::create_directories(data);
  std::ofstream(data / "a.csv") << "1,2\n";
  std::ofstream{meta};
  fs::resize_file(meta, base::PROJECT_DOCUMENT_MAX_BYTES + 1);  // sparse
  ProcessResult upload = tovrin({"dataset", "upload", data.string()});
  EXPECT_EQ(upload.status, 1);
  EXPECT_TRUE(has(upload.err, "Cannot read " + meta.string() + ": longer than " +
                                  std::to_string(base::PROJECT_DOCUMENT_MAX_BYTES) + " bytes\n"))
      << upload.err;
  EXPECT_EQ(fs::file_size(meta), base::PROJECT_DOCUMENT_MAX_BYTES + 1);
  EXPECT_EQ(std::distance(fs::directory_iterator(data), fs::directory_iterator()), 2);
  EXPECT_EQ(kaggle.uploads().size(), 0u);
  EXPECT_TRUE(has(tovrin({"dataset", "uploads"}).out, "No local uploads recorded.")) << upload.out;
}

// Uploads and pulls run at once, each ending as the others do: every one's record is kept, none
// written over by another process between its read of the index and its write.
TEST_F(DatasetE2E, RecordsOfCommandsRunAtOnceAreAllKept) {
  constexpr std::size_t N = 6;
  for (std::size_t i = 0; i < N; ++i) {
    home.write("upload-" + std::to_string(i) + "/a.csv", std::to_string(i));
    kaggle.add_dataset({.ref = "other/set-" + std::to_string(i),
                        .files = {{"a.csv", 1}},
                        .zip = dataset_test::make_zip({{"a.csv", std::to_string(i)}}),
                        .is_private = false});
  }
  // Each answer waits for all of them, so that the commands record together.
  kaggle.during("CreateDataset", [&](const auto&) { EXPECT_TRUE(kaggle.wait_for("CreateDataset", N)); }, N);
  kaggle.during("DownloadDataset", [&](const auto&) { EXPECT_TRUE(kaggle.wait_for("DownloadDataset", N)); }, N);
  std::vector<std::thread> runs;
  for (std::size_t i = 0; i < N; ++i) {
    for (const auto& args : {std::vector<std::string>{"dataset", "upload", "upload-" + std::to_string(i)},
                             std::vector<std::string>{"dataset", "pull", "other/set-" + std::to_string(i)}}) {
      runs.emplace_back([this, args] {
        ProcessResult run = tovrin(args);
        EXPECT_EQ(run.status, 0) << run.out << run.err;
      });
    }
  }
  for (auto& run : runs) run.join();
  const base::Json uploads = base::Json::parse(home.read("config/local_uploads.json"));
  const base::Json downloads = base::Json::parse(home.read("config/datasets.json"));
  for (std::size_t i = 0; i < N; ++i) {
    EXPECT_TRUE(uploads.contains("tester/upload-" + std::to_string(i))) << uploads.dump();
    EXPECT_TRUE(downloads.contains("other/set-" + std::to_string(i))) << downloads.dump();
  }
}

// Kaggle's answer to GetDataset carries every file of the dataset: megabytes for one of many,
// here just over what one answer was read whole up to. Each command that asks it goes on as for
// any dataset.
TEST_F(DatasetE2E, ADatasetWhoseAnswerListsMegabytesOfFilesIsPulledAttachedAndVersioned) {
  kaggle.add_dataset({.ref = "other/images",
                      .zip = dataset_test::make_zip({{"images/a.png", "a"}, {"labels.csv", "a,1\n"}}),
                      .is_private = false});
  kaggle.add_dataset({.ref = "tester/train-csv"});
  const fs::path project = home / "proj";
  fs::create_directories(project);
  std::ofstream(project / "kernel-metadata.json")
      << R"({"id": "tester/proj", "code_file": "proj.ipynb", "kernel_type": "notebook", "dataset_sources": []})";
  home.write("train-csv/a.csv", "1,2\n");

  struct Row {
    std::vector<std::string> args;
    std::string dataset;
    std::string said;
  } rows[] = {
      {{"dataset", "pull", "other/images"}, "other/images",
       "2 file(s) saved to  " + (home / "data/datasets/other/images").string() + "\n    images/a.png\n    labels.csv\n"},
      {{"dataset", "attach", "other/images", "--dir", project.string()}, "other/images", "Attached  other/images  to  proj"},
      {{"dataset", "upload", (home / "train-csv").string(), "--update"}, "tester/train-csv", "Mode:        new version"},
  };
  for (const auto& row : rows) {
    kaggle.script("GetDataset", testing_support::Reply::json_with_files({{"ref", row.dataset}}, 9 << 20));
    ProcessResult r = tovrin(row.args);
    EXPECT_EQ(r.status, 0) << row.args[1] << ": " << r.err;
    EXPECT_TRUE(has(r.out, row.said)) << row.args[1] << ": " << r.out;
  }
  EXPECT_EQ(kaggle.count("CreateDatasetVersion"), 1u);
}

// Names beyond ASCII, marked UTF-8 as zip tools write them, are saved under those names whatever
// locale the tool was started in.
TEST_F(DatasetE2E, NamesMarkedUtf8AreSavedAsNamed) {
  std::string zip = dataset_test::make_zip({{"cafXX.csv", "1"}, {"XXXXXX/XXX.csv", "2"}});
  dataset_test::set_raw_name(zip, "cafXX.csv", "caf\u00e9.csv", true);
  dataset_test::set_raw_name(zip, "XXXXXX/XXX.csv", "\u6570\u636e/\u8868.csv", true);
  kaggle.add_dataset({.ref = "other/names", .zip = zip, .is_private = false});
  ProcessResult r = tovrin({"dataset", "pull", "other/names"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(home.read("data/datasets/other/names/caf\u00e9.csv"), "1");
  EXPECT_EQ(home.read("data/datasets/other/names/\u6570\u636e/\u8868.csv"), "2");
  EXPECT_FALSE(has(r.err, "Skipped")) << r.err;
}

}  // namespace
