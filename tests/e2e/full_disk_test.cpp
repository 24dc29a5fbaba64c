// A disk too small for what is pulled, through the built binary with a small disk preloaded into
// it (support/faults.h): each file that does not fit fails alone and the others still come down
// (the run's log, the tracker's record and the kernel source among them), the end names what
// failed, and the command ends once, with status 1, an older copy of a file that failed kept
// whole. A dataset that does not fit says so and leaves its folder as it was.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <random>

#include "base/file.h"
#include "base/json.h"
#include "base/text.h"
#include "e2e/samples.h"
#include "service/zip_builder.h"
#include "support/faults.h"
#include "support/fake_kaggle.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace full_disk_e2e {

namespace fs = std::filesystem;
using base::Json;
using testing_support::FakeKaggle;
using testing_support::FakeOutputFile;
using testing_support::ProcessResult;

constexpr std::uint64_t KiB = 1024;
const std::string PROGRESS = "_tovrin_progress.json";

// Runs tovrin with `disk`, a folder of its home, made a disk of `bytes` bytes.
ProcessResult on_small_disk(const testing_support::TempDir& home, const FakeKaggle& kaggle,
                            const std::vector<std::string>& args, std::uint64_t bytes, int err = ENOSPC) {
  auto env = testing_support::private_home_env(home.path(), kaggle.env());
  for (auto& [name, value] : testing_support::small_disk(home / "disk", bytes, err)) env[name] = value;
  return testing_support::run_tovrin(args, {.env = env, .cwd = home.path(), .timeout_seconds = 60});
}

std::vector<fs::path> temps_under(const fs::path& root) {
  std::vector<fs::path> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (base::file::is_temp_name(e.path().filename().string())) out.push_back(e.path());
  }
  return out;
}

std::string failed_lines(const std::vector<std::string>& names, const std::string& reason = "the disk is full") {
  std::string text = "✗  " + std::to_string(names.size()) + " file(s) could not be downloaded:\n";
  for (const auto& name : names) text += "    " + name + "  (" + reason + ")\n";
  return text;
}

FakeOutputFile text_file(const std::string& name, std::uint64_t size) { return {.name = name, .bytes = std::string(size, 'x')}; }
FakeOutputFile big_model() { return {.name = "model.bin", .generated_size = 1024 * KiB}; }

TEST(FullDiskE2E, APullSavesWhatFitsAndNamesEachFileThatDidNot) {
  const Json log_event = e2e::event("trained\n");
  const Json long_event = e2e::event(std::string(64 * KiB, 'l'));
  struct Case {
    const char* name;
    std::vector<FakeOutputFile> outputs;
    std::vector<Json> log;
    std::uint64_t disk;
    std::vector<std::string> failed;  // sorted by path, as the end names them
    bool older_copies = true;         // the failed files were pulled before (else the folder is new)
    int err = ENOSPC;
    std::string reason = "the disk is full";
  } cases[] = {
      {"the first file", {big_model(), text_file("a.csv", 4 * KiB), text_file(PROGRESS, 8 * KiB)}, {log_event},
       600 * KiB, {"model.bin"}},
      {"a file in the middle", {text_file("a.csv", 4 * KiB), big_model(), text_file(PROGRESS, 8 * KiB), text_file("z.txt", 4 * KiB)},
       {log_event}, 600 * KiB, {"model.bin"}},
      {"the last file", {text_file("a.csv", 4 * KiB), text_file(PROGRESS, 8 * KiB), big_model()}, {log_event},
       600 * KiB, {"model.bin"}},
      {"the tracker's record", {text_file("a.csv", 4 * KiB), text_file(PROGRESS, 40 * KiB), text_file("z.txt", 4 * KiB)},
       {log_event}, 28 * KiB, {PROGRESS}},
      {"the run's log", {text_file("a.csv", 4 * KiB), text_file("z.txt", 4 * KiB)}, {long_event}, 32 * KiB,
       {"my-notebook.log"}},
      {"a quota", {text_file("a.csv", 4 * KiB), big_model(), text_file("z.txt", 4 * KiB)}, {log_event}, 600 * KiB,
       {"model.bin"}, true, EDQUOT},
      {"a file-size limit at the run's log", {text_file("a.csv", 4 * KiB), text_file("z.txt", 4 * KiB)}, {long_event},
       32 * KiB, {"my-notebook.log"}, true, EFBIG, "it is larger than the system allows"},
      {"a disk full before anything is written", {text_file("a.csv", 4 * KiB), text_file("z.txt", 4 * KiB)}, {log_event},
       0, {"a.csv", "my-notebook.log", "z.txt"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::TempDir home;
    FakeKaggle kaggle;
    kaggle.add_kernel({.ref = e2e::REF, .log_events = c.log, .outputs = c.outputs});
    const fs::path out = fs::canonical(home.path()) / "disk" / "out";
    fs::create_directories(home / "disk");
    if (c.older_copies) {
      for (const auto& name : c.failed) home.write("disk/out/" + name, "an older copy of " + name);
    }

    ProcessResult pull = on_small_disk(home, kaggle, {"pull", e2e::REF, "--output-dir", out.string()}, c.disk, c.err);
    ASSERT_EQ(pull.status, 1) << pull.out << pull.err;
    EXPECT_TRUE(pull.err.ends_with(failed_lines(c.failed, c.reason))) << pull.err;
    EXPECT_FALSE(e2e::has(pull.err, "OSError")) << pull.err;
    for (const auto& file : c.outputs) {
      const bool failed = std::find(c.failed.begin(), c.failed.end(), file.name) != c.failed.end();
      if (!failed) {
        EXPECT_EQ(fs::file_size(out / file.name), file.bytes.size()) << file.name;
      }
    }
    if (std::find(c.failed.begin(), c.failed.end(), "my-notebook.log") == c.failed.end()) {
      EXPECT_EQ(home.read("disk/out/my-notebook.log"), Json(c.log).dump());
    }
    for (const auto& name : c.failed) {
      if (c.older_copies) {
        EXPECT_EQ(home.read("disk/out/" + name), "an older copy of " + name);
      } else {
        EXPECT_FALSE(fs::exists(out / name)) << name;
      }
    }
    EXPECT_EQ(temps_under(home / "disk"), std::vector<fs::path>{});
  }
}

// A filtered one too: the files the filter left are counted, and the log that found no room is
// none of them.
TEST(FullDiskE2E, TheOneDocumentListsWhatDidNotFit) {
  testing_support::TempDir home;
  FakeKaggle kaggle;
  kaggle.add_kernel({.ref = e2e::REF,
                     .log_events = {e2e::event(std::string(700 * KiB, 'l'))},
                     .outputs = {text_file("a.csv", 4 * KiB), big_model(), text_file(PROGRESS, 8 * KiB),
                                 text_file("z.txt", 4 * KiB)}});
  const fs::path out = fs::canonical(home.path()) / "disk" / "out";
  fs::create_directories(home / "disk");

  ProcessResult pull = on_small_disk(
      home, kaggle, {"--json", "pull", e2e::REF, "--output-dir", out.string(), "--exclude", "*.txt"}, 600 * KiB);
  ASSERT_EQ(pull.status, 1) << pull.out << pull.err;
  auto lines = base::text::splitlines(pull.out);
  ASSERT_EQ(lines.size(), 1u) << pull.out;
  Json doc = Json::parse(lines.front());
  EXPECT_EQ(doc["command"], "pull");
  EXPECT_EQ(doc["ok"], false);
  EXPECT_EQ(doc["data"]["files"], Json::array({(out / PROGRESS).string(), (out / "a.csv").string()}));
  EXPECT_EQ(doc["data"]["failed"], Json::array({{{"path", (out / "model.bin").string()}, {"reason", "the disk is full"}},
                                                {{"path", (out / "my-notebook.log").string()}, {"reason", "the disk is full"}}}));
  EXPECT_EQ(doc["data"]["skipped_count"], 1);
}

// The kernel source comes after the outputs: one that does not fit is named with them, and the
// run ends as a failed pull, not at the first failure. The cell report is read from the tracker's
// record, which came.
TEST(FullDiskE2E, ExecuteNamesTheKernelSourceThatDidNotFit) {
  testing_support::TempDir home;
  FakeKaggle kaggle;
  home.write("proj/kernel-metadata.json", e2e::metadata_text());
  // The source Kaggle keeps is the one pushed: one too big for the room left.
  Json notebook = Json::parse(e2e::NOTEBOOK);
  notebook["cells"][0]["source"] = Json::array({"# " + std::string(64 * KiB, '=') + "\n", "print('hello')"});
  home.write("proj/analysis.ipynb", notebook.dump(1));
  kaggle.add_kernel({.ref = e2e::REF,
                     .states = {"COMPLETE"},
                     .outputs = {text_file("a.csv", 4 * KiB), big_model(),
                                 {.name = PROGRESS, .bytes = R"({"cells": [{"cell": 1, "elapsed": 0.5, "status": "done"}]})"}}});
  const fs::path out = fs::canonical(home.path()) / "disk" / "out";
  home.write("disk/out/_notebook/my-notebook.ipynb", "an older copy");

  ProcessResult run = on_small_disk(
      home, kaggle,
      {"execute", "--dir", "proj", "--timeout", "20", "--interval", "1", "--output-dir", out.string()}, 40 * KiB);
  ASSERT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_TRUE(run.err.ends_with(failed_lines({"model.bin", "_notebook/my-notebook.ipynb"}))) << run.err;
  EXPECT_TRUE(e2e::has(run.out, "2 file(s) →  " + out.string() + "\n    " + PROGRESS + "\n    a.csv\n")) << run.out;
  EXPECT_TRUE(e2e::has(run.out, "Cell Execution Report")) << run.out;
  EXPECT_TRUE(e2e::has(run.out, "│ #1   │ ✓ done │ 0.5s    │")) << run.out;
  EXPECT_FALSE(e2e::has(run.out + run.err, "Executed notebook")) << run.out;
  EXPECT_FALSE(e2e::has(run.out + run.err, "All done.")) << run.out;
  EXPECT_EQ(home.read("disk/out/_notebook/my-notebook.ipynb"), "an older copy");
  EXPECT_TRUE(fs::exists(out / "_notebook" / "kernel-metadata.json"));
  EXPECT_EQ(temps_under(home / "disk"), std::vector<fs::path>{});
}

std::string noise(std::size_t size) {
  std::mt19937 random(7);
  std::string bytes(size, '\0');
  for (auto& b : bytes) b = static_cast<char>(random());
  return bytes;
}

// Too small for the archive, for the files it unpacks to, for the folders on the way, or for a
// folder the archive's files need: the command says the disk is full, and the folder is as it
// was (new ones gone again), nothing recorded.
TEST(FullDiskE2E, ADatasetThatDoesNotFitLeavesItsFolderAsItWas) {
  const std::string small_zip = dataset_test::make_zip({{"train.csv", "day,temp\n1,20\n"}});
  // Room for its folders, the archive and train.csv, not for the folder of north.csv.
  const std::string zip_with_folder = dataset_test::make_zip({{"train.csv", noise(10 * KiB)}, {"maps/north.csv", "n"}});
  const std::uint64_t to_maps = 3 * 4 * KiB + zip_with_folder.size() + 10 * KiB;
  struct Case {
    const char* name;
    std::string zip;
    std::string dest;  // below the disk
    std::uint64_t disk;
    bool folder_there;
  } cases[] = {
      {"the archive", dataset_test::make_zip({{"noise.bin", noise(200 * KiB)}}), "weather", 100 * KiB, false},
      {"the unpacked files",
       dataset_test::make_zip({{"train.csv", std::string(300 * KiB, 'a')}, {"maps/north.csv", std::string(300 * KiB, 'b')}}),
       "weather", 100 * KiB, true},
      {"the folders", small_zip, "deep/er/weather", 6 * KiB, false},
      {"a folder of the archive", zip_with_folder, "weather", to_maps + 2 * KiB, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::TempDir home;
    FakeKaggle kaggle;
    kaggle.add_dataset({.ref = "other/weather", .files = {{"train.csv", 2048}}, .zip = c.zip, .is_private = false});
    const fs::path dest = fs::canonical(home.path()) / "disk" / c.dest;
    fs::create_directories(home / "disk");
    if (c.folder_there) home.write("disk/weather/train.csv", "an older copy");

    ProcessResult pull = on_small_disk(home, kaggle, {"dataset", "pull", "other/weather", "--dest", dest.string()}, c.disk);
    ASSERT_EQ(pull.status, 1) << pull.out << pull.err;
    EXPECT_TRUE(pull.err.ends_with("❌  The disk is full: other/weather does not fit in " + dest.string() +
                                   ".\n    Nothing was saved; free some space and pull again.\n"))
        << pull.err;
    if (c.folder_there) {
      std::vector<fs::path> left;
      for (const auto& e : fs::recursive_directory_iterator(dest)) left.push_back(e.path());
      EXPECT_EQ(left, std::vector<fs::path>{dest / "train.csv"});
      EXPECT_EQ(home.read("disk/weather/train.csv"), "an older copy");
    } else {
      EXPECT_TRUE(fs::is_empty(home / "disk"));
    }
    EXPECT_FALSE(fs::exists(home / "config" / "datasets.json"));
  }
}

// A dataset that fits where the record of it does not (the configuration folder on a full disk):
// the files are saved, and the record alone is said to be missing. A pull once there is room
// records it.
TEST(FullDiskE2E, ADatasetWhoseRecordFindsNoRoomIsSavedAndSaysSo) {
  testing_support::TempDir home;
  FakeKaggle kaggle;
  kaggle.add_dataset({.ref = "other/weather",
                      .files = {{"train.csv", 2048}},
                      .zip = dataset_test::make_zip({{"train.csv", "day,temp\n1,20\n"}}),
                      .is_private = false});
  const fs::path disk = fs::canonical(home.path()) / "disk";
  fs::create_directories(disk);
  const fs::path dest = fs::canonical(home.path()) / "weather";
  auto env = testing_support::private_home_env(home.path(), kaggle.env());
  env["TOVRIN_CONFIG_DIR"] = (disk / "config").string();
  const std::vector<std::string> args = {"dataset", "pull", "other/weather", "--dest", dest.string()};

  for (auto& [name, value] : testing_support::small_disk(disk, 0)) env[name] = value;
  ProcessResult full = testing_support::run_tovrin(args, {.env = env, .cwd = home.path()});
  ASSERT_EQ(full.status, 0) << full.out << full.err;
  EXPECT_TRUE(e2e::has(full.out + full.err, "⚠  Could not record the download in " + (disk / "config" / "datasets.json").string() +
                                                ": No space left on device\n"))
      << full.out << full.err;
  EXPECT_TRUE(e2e::has(full.out + full.err, "⚠  Could not record the downloaded files in " +
                                                (disk / "config" / "downloads").string() + ": No space left on device\n"))
      << full.out << full.err;
  EXPECT_TRUE(e2e::has(full.out, "1 file(s) saved to  " + dest.string() + "\n    train.csv\n")) << full.out;
  EXPECT_EQ(home.read("weather/train.csv"), "day,temp\n1,20\n");
  EXPECT_FALSE(fs::exists(disk / "config" / "datasets.json"));

  env["SMALL_DISK_BYTES"] = std::to_string(64 * KiB);
  ProcessResult roomy = testing_support::run_tovrin(args, {.env = env, .cwd = home.path()});
  ASSERT_EQ(roomy.status, 0) << roomy.out << roomy.err;
  EXPECT_FALSE(e2e::has(roomy.out + roomy.err, "Could not")) << roomy.out << roomy.err;
  EXPECT_EQ(Json::parse(home.read("disk/config/datasets.json")),
            Json({{"other/weather", {{"path", dest.string()}, {"files_recorded", true}}}}));
  EXPECT_EQ(std::distance(fs::directory_iterator(disk / "config" / "downloads"), fs::directory_iterator()), 1);
}

// An upload whose record finds no room once the files went (the disk filled meanwhile): the
// upload is said to have gone, the record alone to be missing, and the records file stays as it
// was, the record the upload was to replace in it, or the damage another hand did it meanwhile.
TEST(FullDiskE2E, AnUploadWhoseRecordFindsNoRoomSaysItWent) {
  const std::string damaged = R"({"tester/old-sales": {"local_pa)";
  for (const bool damage : {false, true}) {
    SCOPED_TRACE(damage ? "a damaged records file" : "the record");
    testing_support::TempDir home;
    FakeKaggle kaggle;
    const fs::path disk = fs::canonical(home.path()) / "disk";
    const fs::path folder = fs::canonical(home.path()) / "sales-data";
    home.write("sales-data/a.csv", "1,2\n");
    const std::string records =
        Json({{"tester/old-sales", {{"local_path", folder.string()}, {"slug", "old-sales"}}}}).dump();
    home.write("disk/config/local_uploads.json", records);
    kaggle.during("CreateDataset", [&](const auto&) {
      if (damage) home.write("disk/config/local_uploads.json", damaged);
      home.write("disk/filler", std::string(64 * KiB, 'f'));
    });
    auto env = testing_support::private_home_env(home.path(), kaggle.env());
    env["TOVRIN_CONFIG_DIR"] = (disk / "config").string();
    for (auto& [name, value] : testing_support::small_disk(disk, 64 * KiB)) env[name] = value;

    ProcessResult up =
        testing_support::run_tovrin({"dataset", "upload", folder.string()}, {.env = env, .cwd = home.path()});
    ASSERT_EQ(up.status, 0) << up.out << up.err;
    EXPECT_TRUE(e2e::has(up.out, "⚠  Could not record the upload in " +
                                     (disk / "config" / "local_uploads.json").string() +
                                     ": No space left on device\n✓  Uploaded →  tester/sales-data\n"))
        << up.out;
    EXPECT_TRUE(kaggle.dataset("tester/sales-data"));
    EXPECT_EQ(home.read("disk/config/local_uploads.json"), damage ? damaged : records);
    EXPECT_FALSE(fs::exists(disk / "config" / "local_uploads.damaged.json"));
  }
}

}  // namespace full_disk_e2e
