// A private home, configuration and data folder for each state test, and helpers to look at
// what landed on disk.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/env_guard.h"
#include "support/temp_dir.h"

namespace state_testing {

namespace fs = std::filesystem;

/// Moves the working directory for one test and back afterwards.
class CwdGuard {
 public:
  explicit CwdGuard(const fs::path& to) : saved_(fs::current_path()) { fs::current_path(to); }
  ~CwdGuard() {
    std::error_code ec;
    fs::current_path(saved_, ec);
  }
  CwdGuard(const CwdGuard&) = delete;
  CwdGuard& operator=(const CwdGuard&) = delete;

 private:
  fs::path saved_;
};

struct StateTest : ::testing::Test {
  testing_support::TempDir tmp;
  testing_support::EnvGuard env;
  fs::path home, cfg, data;

  void SetUp() override {
    // Resolved, so expectations built from these match paths the code resolves.
    fs::path root = fs::canonical(tmp.path());
    home = root / "home";
    cfg = root / "cfg";
    data = root / "data";
    fs::create_directories(home);
    env.set("HOME", home.string());
    env.set("TOVRIN_CONFIG_DIR", cfg.string());
    env.set("TOVRIN_DATA_DIR", data.string());
    for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME"}) env.unset(v);
  }

  /// Writes `bytes` to `name` in the configuration directory.
  void put(const std::string& name, const std::string& bytes) const {
    fs::create_directories(cfg);
    tmp.write(cfg / name, bytes);
  }
  /// The bytes of `name` in the configuration directory ("" when missing).
  std::string file(const std::string& name) const { return tmp.read(cfg / name); }
};

inline mode_t mode_of(const fs::path& p) {
  struct stat st {};
  ::lstat(p.c_str(), &st);
  return st.st_mode & 07777;
}

}  // namespace state_testing
