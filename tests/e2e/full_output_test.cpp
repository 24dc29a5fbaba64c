// A log printed into a file that fills up: the lines that could not be written are a failure
// said, never a finished log that ends with status 0.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/json.h"
#include "e2e/samples.h"
#include "support/fake_kaggle.h"
#include "support/faults.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace full_output_test {
namespace {

using testing_support::Reply;

TEST(FullOutputE2E, LinesThatCannotBeWrittenAreAFailure) {
  // Short lines gathered into one write, more of them than the file may take.
  base::Json events = base::Json::array();
  for (int i = 0; i < 200; ++i) events.push_back({{"stream_name", "stdout"}, {"data", "epoch " + std::to_string(i) + " - loss 0.25\n"}});
  const Reply answer = Reply::json({{"files", base::Json::array()}, {"log", base::json::compact(events)}, {"nextPageToken", ""}});
  for (const bool json : {false, true}) {
    SCOPED_TRACE(json ? "--json" : "text");
    testing_support::FakeKaggle kaggle;
    testing_support::TempDir home, disk;
    kaggle.add_kernel({.ref = e2e::REF});
    kaggle.script("ListKernelSessionOutput", answer);
    auto env = testing_support::private_home_env(home.path(), kaggle.env());
    env.merge(testing_support::small_disk(disk.path(), 4096));
    const std::filesystem::path out = disk.path() / "log.txt";
    std::string command = "exec \"$0\"" + std::string(json ? " --json" : "") + " logs " + e2e::REF + " > \"$1\"";
    auto r = testing_support::run_process({"/bin/sh", "-c", command, testing_support::tovrin_binary().string(), out.string()}, {.env = env});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_LE(std::filesystem::file_size(out), 4096u);
  }
}

}  // namespace
}  // namespace full_output_test
