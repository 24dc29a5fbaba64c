// The entry point of every test program. Tests must see the same surroundings on every machine,
// so whatever the caller's environment says about colour, the terminal, the home folder,
// Kaggle or tovrin is removed before the first test, and HOME is a fresh empty folder. What the
// code under test makes is recorded where the program would record it, so a test's own temp
// files and the built binary's share one record when they share the environment.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/made_record.h"
#include "state/identity.h"
#include "support/temp_dir.h"

extern char** environ;

namespace {

bool machine_dependent(std::string_view name) {
  for (std::string_view exact : {"FORCE_COLOR", "NO_COLOR", "COLORTERM", "TERM", "COLUMNS", "LINES", "HOME"}) {
    if (name == exact) return true;
  }
  for (std::string_view prefix : {"XDG_", "KAGGLE_", "TOVRIN_"}) {
    if (name.starts_with(prefix)) return true;
  }
  return false;
}

void clear_machine_environment() {
  std::vector<std::string> names;
  for (char** entry = environ; *entry; ++entry) {
    std::string_view text(*entry);
    std::string_view name = text.substr(0, text.find('='));
    if (machine_dependent(name)) names.emplace_back(name);
  }
  for (const auto& name : names) ::unsetenv(name.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  clear_machine_environment();
  testing_support::TempDir home;
  ::setenv("HOME", home.path().c_str(), 1);
  base::file::set_record_locator(state::identity::config_dir);
  testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
