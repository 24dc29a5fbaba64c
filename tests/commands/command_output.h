// Running a command line with its behaviour built, on wide captured streams, answering its
// questions from typed text, and reading the cells of the tables it printed.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.h"
#include "commands/tree_harness.h"

namespace commands_test {

/// Runs `argv` as built, on streams wide enough that no table cell wraps.
inline Line run_built(const std::vector<std::string>& argv, ui::Capture::Options capture = {}) {
  capture.out.width = 200;
  capture.err.width = 200;
  return run_line(argv, false, {}, capture);
}

/// The body rows of the tables in `text` (styled form), each as its trimmed cell texts.
inline std::vector<std::vector<std::string>> table_rows(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  for (const auto& line : base::text::split(text, "\n")) {
    if (!base::text::starts_with(line, "│")) continue;
    std::vector<std::string> cells;
    for (const auto& part : base::text::split(line, "│")) cells.push_back(base::text::strip(part));
    // The borders leave an empty piece at each end.
    rows.emplace_back(cells.begin() + 1, cells.end() - 1);
  }
  return rows;
}

/// The heading cells of the first table in `text`.
inline std::vector<std::string> table_columns(const std::string& text) {
  for (const auto& line : base::text::split(text, "\n")) {
    if (!base::text::starts_with(line, "┃")) continue;
    std::vector<std::string> cells;
    for (const auto& part : base::text::split(line, "┃")) cells.push_back(base::text::strip(part));
    return {cells.begin() + 1, cells.end() - 1};
  }
  return {};
}

/// Typed answers on a pipe that stands in for the terminal.
struct Typed {
  int in[2] = {-1, -1};
  int sink = ::open("/dev/null", O_WRONLY);
  explicit Typed(const std::string& text) {
    EXPECT_EQ(::pipe(in), 0);
    EXPECT_EQ(::write(in[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(in[1]);
  }
  ~Typed() {
    ::close(in[0]);
    ::close(sink);
  }
  ui::Capture::Options terminal() const { return {.stdin_terminal = true, .prompt_io = term::PromptIo{in[0], sink}}; }
};

inline bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace commands_test
