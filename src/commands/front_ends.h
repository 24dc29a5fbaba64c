// The full-terminal front ends the launchers open. They sit above this layer (the shell and
// the dashboard run this command tree), so the program hands them in when it builds the tree.
#pragma once

#include <filesystem>
#include <functional>

#include "cli/command.h"

namespace commands {

struct FrontEnds {
  /// Runs the interactive shell against `root` until the user leaves; returns its status
  /// (0 when the user leaves, 1 when it cannot start).
  std::function<int(const cli::Command& root)> shell;
  /// Runs the dashboard on the absolute `project` folder, polling the attached run every
  /// `interval` seconds; returns its status (0, 1, or 2 without a usable terminal).
  std::function<int(const cli::Command& root, const std::filesystem::path& project, long long interval)> dashboard;
};

}  // namespace commands
