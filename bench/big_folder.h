// The folder the completion benchmarks complete in: 10,000 files, and the command tree.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "cli/command.h"
#include "commands/root.h"
#include "support/temp_dir.h"

namespace bench {

struct BigFolder {
  BigFolder() {
    for (int i = 0; i < 10000; ++i) std::ofstream(dir.path() / ("file-" + std::to_string(i) + ".csv"));
    // An hour old: a folder changed moments ago is read again at every request.
    std::filesystem::last_write_time(dir.path(),
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  }
  testing_support::TempDir dir;
  const cli::Command root = commands::build_root();
};

/// Made once per program.
inline BigFolder& big_folder() {
  static BigFolder f;
  return f;
}

}  // namespace bench
