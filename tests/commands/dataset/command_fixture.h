// Dataset commands run as typed, against a fake Kaggle, in private home, configuration and data
// folders, with answers typed on a pipe where a question may be asked.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "service/service_fixture.h"
#include "state/paths.h"
#include "support/fake_kaggle.h"
#include "commands/tree_harness.h"
#include "ui/capture.h"

namespace dataset_commands_test {

using commands_test::Line;
using testing_support::FakeDataset;
using testing_support::FakeKaggle;
using testing_support::Reply;
namespace fs = std::filesystem;

/// Whether a process waits for a lock (flock) on a file in `folder` that another holds.
inline bool lock_awaited_in(const fs::path& folder) {
  std::vector<std::string> inodes;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    struct stat st {};
    if (::lstat(entry.path().c_str(), &st) == 0) inodes.push_back(":" + std::to_string(st.st_ino) + " ");
  }
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    if (line.find("->") == std::string::npos) continue;
    for (const auto& inode : inodes) {
      if (line.find(inode) != std::string::npos) return true;
    }
  }
  return false;
}

/// Answers typed on a pipe that stands in for the terminal.
class Typed {
 public:
  explicit Typed(const std::string& text) {
    EXPECT_EQ(::pipe(in_), 0);
    EXPECT_EQ(::write(in_[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(in_[1]);
  }
  ~Typed() {
    ::close(in_[0]);
    ::close(sink_);
  }
  Typed(const Typed&) = delete;
  Typed& operator=(const Typed&) = delete;

  ui::Capture::Options terminal() const { return {.stdin_terminal = true, .prompt_io = term::PromptIo{in_[0], sink_}}; }

 private:
  int in_[2] = {-1, -1};
  int sink_ = ::open("/dev/null", O_WRONLY);
};

/// A terminal that waits for the first question: `meanwhile` runs once it is asked, then
/// `answers` are typed.
class AnsweredLater {
 public:
  AnsweredLater(std::function<void()> meanwhile, std::string answers) {
    EXPECT_EQ(::pipe(in_), 0);
    EXPECT_EQ(::pipe(out_), 0);
    answering_ = std::thread([this, meanwhile = std::move(meanwhile), answers = std::move(answers)] {
      std::string asked;
      char chunk[256];
      for (ssize_t n; asked.find("]: ") == std::string::npos && (n = ::read(out_[0], chunk, sizeof chunk)) > 0;) {
        asked.append(chunk, static_cast<std::size_t>(n));
      }
      if (asked.find("]: ") == std::string::npos) return;  // never asked
      meanwhile();
      EXPECT_EQ(::write(in_[1], answers.data(), answers.size()), static_cast<ssize_t>(answers.size()));
    });
  }
  ~AnsweredLater() {
    ::close(out_[1]);  // a command that never asked has ended by now: the wait ends
    answering_.join();
    for (int fd : {in_[0], in_[1], out_[0]}) ::close(fd);
  }
  AnsweredLater(const AnsweredLater&) = delete;
  AnsweredLater& operator=(const AnsweredLater&) = delete;

  ui::Capture::Options terminal() const { return {.stdin_terminal = true, .prompt_io = term::PromptIo{in_[0], out_[1]}}; }

 private:
  int in_[2] = {-1, -1};
  int out_[2] = {-1, -1};
  std::thread answering_;
};

class DatasetCommand : public service_test::ServiceTest {
 protected:
  /// Runs `tovrin <argv>` with nobody to answer questions.
  Line run(const std::vector<std::string>& argv) { return commands_test::run_line(argv, false); }
  /// Runs it with `answers` typed at the terminal.
  Line answered(const std::vector<std::string>& argv, const std::string& answers) {
    Typed typed(answers);
    return commands_test::run_line(argv, false, {}, typed.terminal());
  }
  /// Runs it with `answers` typed once `meanwhile` has run, after the first question.
  Line answered_after(const std::vector<std::string>& argv, std::function<void()> meanwhile, const std::string& answers) {
    AnsweredLater later(std::move(meanwhile), answers);
    return commands_test::run_line(argv, false, {}, later.terminal());
  }
  /// The folder a default download of owner/slug goes to.
  static fs::path datasets_dir() { return state::paths::effective_datasets_dir(); }
  /// The download of `ref` into `folder`, as the downloads index names it.
  static state::paths::DatasetRecord download(const std::string& ref, const fs::path& folder) {
    return {ref, folder.string()};
  }

  static bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
};

}  // namespace dataset_commands_test
