// Dataset commands run as typed, against a fake Kaggle, in private home, configuration and data
// folders, with answers typed on a pipe where a question may be asked.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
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

class DatasetCommand : public service_test::ServiceTest {
 protected:
  /// Runs `tovrin <argv>` with nobody to answer questions.
  Line run(const std::vector<std::string>& argv) { return commands_test::run_line(argv, false); }
  /// Runs it with `answers` typed at the terminal.
  Line answered(const std::vector<std::string>& argv, const std::string& answers) {
    Typed typed(answers);
    return commands_test::run_line(argv, false, {}, typed.terminal());
  }
  /// The folder a default download of owner/slug goes to.
  static fs::path datasets_dir() { return state::paths::effective_datasets_dir(); }

  static bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
};

}  // namespace dataset_commands_test
