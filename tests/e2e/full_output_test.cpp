// A log printed into a file that fills up: the lines that could not be written are a failure
// said, never a finished log that ends with status 0.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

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
  // Short lines gathered into one write, more of them than the file may take: printed once, and
  // followed to the run's end.
  std::vector<base::Json> events;
  for (int i = 0; i < 200; ++i) events.push_back({{"stream_name", "stdout"}, {"data", "epoch " + std::to_string(i) + " - loss 0.25\n"}});
  const Reply answer = Reply::json({{"files", base::Json::array()}, {"log", base::json::compact(base::Json(events))}, {"nextPageToken", ""}});
  // The copy (--output) on a device that is always full: stdio's writes pass by the small disk.
  for (const bool copy : {false, true}) {
    for (const bool follow : {false, true}) {
      for (const bool json : {false, true}) {
        SCOPED_TRACE(std::string(json ? "--json" : "text") + (follow ? " --follow" : "") + (copy ? " --output" : ""));
        testing_support::FakeKaggle kaggle;
        testing_support::TempDir home, disk;
        kaggle.add_kernel({.ref = e2e::REF, .states = {"COMPLETE"}, .log_events = follow ? events : std::vector<base::Json>{}});
        if (!follow) kaggle.script("ListKernelSessionOutput", answer);
        auto env = testing_support::private_home_env(home.path(), kaggle.env());
        env.merge(testing_support::small_disk(disk.path(), 4096));
        const std::filesystem::path out = disk.path() / "log.txt";
        const std::string command = "exec \"$0\"" + std::string(json ? " --json" : "") + " logs " + e2e::REF +
                                    (follow ? " --follow" : "") + (copy ? " --output /dev/full > /dev/null" : " > \"$1\"");
        auto r = testing_support::run_process({"/bin/sh", "-c", command, testing_support::tovrin_binary().string(), out.string()},
                                              {.env = env});
        EXPECT_EQ(r.status, 1) << r.err;
        const std::string said = std::string("Cannot write the log: write ") + (copy ? "/dev/full" : "stdout") + ": No space left on device\n";
        EXPECT_NE(r.err.find(said), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("Log written to"), std::string::npos) << r.err;
        if (!copy) {
          EXPECT_LE(std::filesystem::file_size(out), 4096u);
        }
      }
    }
  }
}

// Only the reader of standard output may end the log quietly by going away: a copy's reader
// (a FIFO given to --output) that goes away leaves standard output short.
TEST(FullOutputE2E, ACopyWhoseReaderWentAwayIsAFailure) {
  std::vector<base::Json> events;
  // More than the FIFO holds, so the copy's writes meet its reader gone.
  for (int i = 0; i < 5000; ++i) {
    events.push_back({{"stream_name", "stdout"}, {"data", "line " + std::to_string(i) + " " + std::string(60, '.') + "\n"}});
  }
  const Reply answer = Reply::json({{"files", base::Json::array()}, {"log", base::json::compact(base::Json(events))}, {"nextPageToken", ""}});
  for (const bool follow : {false, true}) {
    SCOPED_TRACE(follow ? "--follow" : "once");
    testing_support::FakeKaggle kaggle;
    testing_support::TempDir home, dir;
    kaggle.add_kernel({.ref = e2e::REF, .states = {"COMPLETE"}, .log_events = follow ? events : std::vector<base::Json>{}});
    if (!follow) kaggle.script("ListKernelSessionOutput", answer);
    const std::filesystem::path fifo = dir.path() / "copy";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string command = std::string("(head -c 100 \"$1\" > /dev/null) & exec \"$0\" logs ") + e2e::REF + (follow ? " --follow" : "") +
                                " --output \"$1\" > /dev/null";
    auto r = testing_support::run_process({"/bin/sh", "-c", command, testing_support::tovrin_binary().string(), fifo.string()},
                                          {.env = testing_support::private_home_env(home.path(), kaggle.env())});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("Cannot write the log: write " + fifo.string() + ": Broken pipe\n"), std::string::npos) << r.err;
  }
}

// The copy (--output) is the log the user asked to keep: standard output's reader going away
// (`| head`) or standard output failing never cuts it short, in every mode; only the failure is
// a failure of the command.
TEST(FullOutputE2E, TheCopyIsTheWholeLogWhateverBecomesOfStandardOutput) {
  std::vector<base::Json> events;
  std::string whole;
  // More than a pipe holds, so the writes after the reader's last line meet it gone.
  for (int i = 0; i < 5000; ++i) {
    const std::string line = "line " + std::to_string(i) + " " + std::string(60, '.');
    events.push_back({{"stream_name", "stdout"}, {"data", line + "\n"}});
    whole += line + "\n";
  }
  const Reply answer = Reply::json({{"files", base::Json::array()}, {"log", base::json::compact(base::Json(events))}, {"nextPageToken", ""}});
  struct Out {
    const char* name;
    const char* shell;  // what standard output is; ${PIPESTATUS[0]} is tovrin's status
    int status;
    const char* said;
  } outs[] = {
      {"| head -1", " | head -1 > /dev/null; exit ${PIPESTATUS[0]}", 0, nullptr},
      {"| head -20", " | head -20 > /dev/null; exit ${PIPESTATUS[0]}", 0, nullptr},
      {"> /dev/full", " > /dev/full", 1, "Cannot write the log: write stdout: No space left on device\n"},
  };
  for (const bool follow : {false, true}) {
    for (const bool json : {false, true}) {
      for (const Out& out : outs) {
        SCOPED_TRACE(std::string(json ? "--json " : "") + "logs" + (follow ? " --follow " : " ") + out.name);
        testing_support::FakeKaggle kaggle;
        testing_support::TempDir home, dir;
        kaggle.add_kernel({.ref = e2e::REF, .states = {"COMPLETE"}, .log_events = follow ? events : std::vector<base::Json>{}});
        if (!follow) kaggle.script("ListKernelSessionOutput", answer);
        const std::filesystem::path copy = dir.path() / "run.txt";
        const std::string command = "\"$0\"" + std::string(json ? " --json" : "") + " logs " + e2e::REF +
                                    (follow ? " --follow" : "") + " --output \"$1\"" + out.shell;
        auto r = testing_support::run_process({"/bin/bash", "-c", command, testing_support::tovrin_binary().string(), copy.string()},
                                              {.env = testing_support::private_home_env(home.path(), kaggle.env())});
        EXPECT_EQ(r.status, out.status) << r.err;
        EXPECT_TRUE(dir.read("run.txt") == whole) << "the copy holds " << dir.read("run.txt").size() << " of " << whole.size() << " bytes";
        EXPECT_TRUE(r.err.ends_with("Log written to  " + copy.string() + "\n")) << r.err;
        if (out.said) {
          EXPECT_NE(r.err.find(out.said), std::string::npos) << r.err;
        } else {
          EXPECT_EQ(r.err.find("Cannot write"), std::string::npos) << r.err;
        }
      }
    }
  }
}

}  // namespace
}  // namespace full_output_test
