// Running a helper program as a child process: an argument vector (never a shell), bytes on
// its standard input, both output streams captured, a time limit, and Ctrl-C honoured.
#pragma once

#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace base::subprocess {

/// Variables that never reach a child: credentials stay in this process.
inline constexpr std::array<std::string_view, 3> SECRET_VARIABLES = {"KAGGLE_KEY", "KAGGLE_USERNAME", "KAGGLE_API_TOKEN"};

struct Options {
  /// Bytes written to the child's standard input, which is then closed.
  std::string stdin_bytes;
  /// Seconds before the child (and anything it started) is killed.
  double timeout_seconds = 30;
  /// Variables set (a value) or removed (nothing) on top of the current environment.
  std::map<std::string, std::optional<std::string>> env;
  std::optional<std::filesystem::path> cwd;
};

struct Result {
  /// The exit status; 128 + the signal number when a signal ended the child.
  int status = -1;
  /// True when the time limit ran out and the child was killed.
  bool timed_out = false;
  std::string out;
  std::string err;
};

/// The environment a child gets: the current one with `overrides` applied and every
/// variable of SECRET_VARIABLES removed, as "NAME=value" lines.
std::vector<std::string> child_environment(const std::map<std::string, std::optional<std::string>>& overrides = {});

/// Runs `argv` (argv[0] is looked up on PATH unless it holds a slash) in its own process group
/// and waits for it. Throws base::OsError when the program cannot be started (ENOENT when it is
/// not found), base::Abort (an interrupt) when a stop signal arrives (the child is killed first).
Result run(const std::vector<std::string>& argv, const Options& options = {});

}  // namespace base::subprocess
