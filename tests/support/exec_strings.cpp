/*
 * Builds the null-ended pointer arrays exec takes, over strings the same object owns, and merges
 * changes into the current environment for them.
 */
#include "support/exec_strings.h"

#include <utility>

#include "base/env.h"

namespace testing_support {

ExecStrings::ExecStrings(std::vector<std::string> strings) : strings_(std::move(strings)) {
  // Pointers are taken once the strings sit in their final vector; changing strings_ later would
  // leave them dangling.
  for (std::string& s : strings_) pointers_.push_back(s.data());
  pointers_.push_back(nullptr);
}

ExecStrings environment_with(const std::map<std::string, std::optional<std::string>>& changes) {
  std::map<std::string, std::string> merged = base::env::snapshot();
  for (const auto& [name, value] : changes) {
    if (value) merged[name] = *value;
    else merged.erase(name);
  }
  std::vector<std::string> lines;
  for (const auto& [name, value] : merged) lines.push_back(name + "=" + value);
  return ExecStrings(std::move(lines));
}

}  // namespace testing_support
