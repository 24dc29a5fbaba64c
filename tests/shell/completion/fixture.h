// The program's own command tree, built once, and small helpers the completion tests share.
#pragma once

#include <string>
#include <vector>

#include "base/text.h"
#include "cli/command.h"
#include "commands/root.h"
#include "shell/completion/tree.h"

namespace completion_test {

inline const cli::Command& shipped() {
  static const cli::Command root = commands::build_root();
  return root;
}

/// The candidates' texts joined by blanks.
inline std::string texts(const std::vector<shell::completion::Candidate>& candidates) {
  std::vector<std::string> out;
  for (const auto& c : candidates) out.push_back(c.text);
  return base::text::join(out, " ");
}

/// The candidates' texts joined by " | ", for labels that hold blanks.
inline std::string labels(const std::vector<shell::completion::Candidate>& candidates) {
  std::vector<std::string> out;
  for (const auto& c : candidates) out.push_back(c.text);
  return base::text::join(out, " | ");
}

}  // namespace completion_test
