// Helpers shared by the project-file tests: fixture paths and whether a Python 3 is at hand.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "base/file.h"
#include "base/subprocess.h"

namespace project_test {

inline std::filesystem::path fixture(const std::string& name) {
  return std::filesystem::path(TOVRIN_SOURCE_DIR) / "tests" / "project" / "fixtures" / name;
}

inline std::string fixture_bytes(const std::string& name) { return base::file::read(fixture(name)); }

/// True when a working python3 is on PATH (tests that need one skip otherwise).
inline bool have_python() {
  static const bool found = [] {
    try {
      return base::subprocess::run({"python3", "-I", "-S", "-c", "pass"}, {.timeout_seconds = 30}).status == 0;
    } catch (const std::exception&) {
      return false;
    }
  }();
  return found;
}

inline mode_t mode_of(const std::filesystem::path& p) {
  struct stat st {};
  ::lstat(p.c_str(), &st);
  return st.st_mode & 07777;
}

}  // namespace project_test
