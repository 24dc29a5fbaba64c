// Runs the built tovrin binary (or another program) as a child process for end-to-end tests.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

struct ProcessResult {
  int status = -1;  ///< exit status, or 128 + signal number
  std::string out;
  std::string err;
};

/// How the child's standard output or error is bound.
enum class Sink {
  Pipe,        ///< collected into ProcessResult
  Closed,      ///< no descriptor at all (">&-")
  ReaderGone,  ///< a pipe whose reader has already closed it: writes fail with EPIPE
  Full,        ///< /dev/full: writes fail with ENOSPC
};

struct ProcessOptions {
  /// Variables set (a value) or removed (nothing) on top of the current environment.
  std::map<std::string, std::optional<std::string>> env;
  std::optional<std::filesystem::path> cwd;
  std::string stdin_bytes;
  double timeout_seconds = 60;
  Sink out = Sink::Pipe;
  Sink err = Sink::Pipe;
};

/// Runs `argv` (argv[0] is the program path) with the given options and collects its output.
ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options = {});

/// Runs the built tovrin binary with `args`.
ProcessResult run_tovrin(const std::vector<std::string>& args, const ProcessOptions& options = {});

/// `base` (a fake Kaggle's variables, say) plus a private home for a run: HOME, and the
/// configuration and data folders "config" and "data" inside it; no KAGGLE_CONFIG_DIR and no
/// TOVRIN_NO_REPL from the surroundings.
std::map<std::string, std::optional<std::string>> private_home_env(
    const std::filesystem::path& home, std::map<std::string, std::optional<std::string>> base = {});

/// The path of the built tovrin binary.
std::filesystem::path tovrin_binary();

}  // namespace testing_support
