// Runs command lines against the program's own tree with captured output, the commands'
// behaviour replaced by a recorder where a test asks for it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/context.h"
#include "cli/run.h"
#include "commands/main.h"
#include "commands/root.h"
#include "ui/capture.h"

namespace commands_test {

struct Call {
  std::string path;  ///< the command path as typed
  cli::Args args;
};

struct Line {
  int status = -1;
  std::string out;
  std::string err;
  std::vector<Call> calls;
};

/// Replaces the callback of every command below `cmd` (not groups) with one that records it.
inline void record_commands(cli::Command& cmd, std::vector<Call>& calls) {
  for (auto& sub : cmd.commands) {
    if (sub.is_group) {
      record_commands(sub, calls);
    } else {
      sub.callback = [&calls](cli::Context& ctx) {
        calls.push_back({ctx.command_path(), ctx.args()});
        return 0;
      };
    }
  }
}

/// Runs one line through the console entry on a fresh tree. With `record`, commands only
/// record what they received; otherwise they run as built.
inline Line run_line(const std::vector<std::string>& argv, bool record = true,
                     const std::function<void(cli::Command&)>& adjust = {},
                     ui::Capture::Options capture = {}) {
  ui::Capture cap(capture);
  Line line;
  cli::Command tree = commands::build_root();
  if (record) record_commands(tree, line.calls);
  if (adjust) adjust(tree);
  line.status = commands::main(tree, argv);
  line.out = cap.out();
  line.err = cap.err();
  return line;
}

/// The names registered on the root, in registration order.
inline std::vector<std::string> root_names() {
  ui::Capture cap;
  std::vector<std::string> names;
  for (const auto& c : commands::build_root().commands) names.push_back(c.name);
  return names;
}

}  // namespace commands_test
