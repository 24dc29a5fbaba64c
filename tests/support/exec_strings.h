// What a forked child hands to exec, made whole before the fork: a child of a threaded process
// may only make async-signal-safe calls, and a lock another thread held at the fork (malloc's)
// would never be let go, so the child itself only assigns `environ` or calls exec.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

/// Strings and the null-ended char* array over them that execve and `environ` take.
class ExecStrings {
 public:
  explicit ExecStrings(std::vector<std::string> strings);
  ExecStrings(const ExecStrings&) = delete;
  ExecStrings& operator=(const ExecStrings&) = delete;

  char** data() { return pointers_.data(); }

 private:
  std::vector<std::string> strings_;
  std::vector<char*> pointers_;
};

/// The test process's environment with `changes` made, as "name=value" strings: a value sets
/// its variable, nothing removes it. Every other variable is handed on as it is, secrets too
/// (the tests' own credentials must reach the child).
ExecStrings environment_with(const std::map<std::string, std::optional<std::string>>& changes);

}  // namespace testing_support
