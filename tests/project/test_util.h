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

/// The interpreter python3 on PATH stands for (a version manager's shim resolved, which keeps
/// each start cheap), or "" when there is none; tests that need one skip then.
inline const std::string& python_path() {
  static const std::string found = [] {
    try {
      auto r = base::subprocess::run({"python3", "-I", "-S", "-c", "import sys; sys.stdout.write(sys.executable)"},
                                     {.timeout_seconds = 120});
      return r.status == 0 ? r.out : std::string();
    } catch (const std::exception&) {
      return std::string();
    }
  }();
  return found;
}

inline bool have_python() { return !python_path().empty(); }

inline mode_t mode_of(const std::filesystem::path& p) {
  struct stat st {};
  ::lstat(p.c_str(), &st);
  return st.st_mode & 07777;
}

inline ino_t inode_of(const std::filesystem::path& p) {
  struct stat st {};
  ::lstat(p.c_str(), &st);
  return st.st_ino;
}

}  // namespace project_test
