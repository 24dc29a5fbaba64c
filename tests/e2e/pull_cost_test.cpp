// What a dataset pull of many small files asks of the file system, through the built binary: a
// small constant a file, first and again over its own download, however many files there are.
// Counted, never timed (bench/run pull measures the time and the memory).
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "service/zip_builder.h"
#include "support/fake_kaggle.h"
#include "support/faults.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t FILES = 1200;

// Each file is opened once or twice, and looked at a few times, through the folders held open;
// what the command does once (its start, its records) is a few hundred calls more.
TEST(PullCost, EachFileCostsASmallConstantOfFileSystemCalls) {
  testing_support::TempDir home;
  testing_support::FakeKaggle kaggle;
  std::vector<dataset_test::ZipEntry> entries;
  for (std::uint64_t i = 0; i < FILES; ++i) {
    entries.push_back({"class-" + std::to_string(i % 12) + "/sample-" + std::to_string(i) + ".csv", "1,2,3\n"});
  }
  kaggle.add_dataset({.ref = "other/samples", .zip = dataset_test::make_zip(entries), .is_private = false});
  const fs::path dest = home / "proj/data";
  struct Row {
    const char* name;
    std::uint64_t opens, looks;  ///< at most, a file
  } rows[] = {{"a first pull", 2, 4}, {"again over its own download", 4, 7}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const testing_support::CountedCalls counted(home / "calls");
    const auto pulled = testing_support::run_tovrin(
        {"dataset", "pull", "other/samples", "--dest", dest.string()},
        {.env = counted.env(testing_support::private_home_env(home.path(), kaggle.env())), .cwd = home.path()});
    ASSERT_EQ(pulled.status, 0) << pulled.out << pulled.err;
    ASSERT_NE(pulled.out.find(std::to_string(FILES) + " file(s) saved"), std::string::npos) << pulled.out;
    const auto calls = counted.read();
    EXPECT_GT(calls.opens, FILES);  // the count is there at all
    EXPECT_LE(calls.opens, row.opens * FILES + 400) << calls.opens / FILES << " a file";
    EXPECT_LE(calls.looks, row.looks * FILES + 400) << calls.looks / FILES << " a file";
  }
}

}  // namespace
