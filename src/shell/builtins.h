// The words the shell answers itself, without the command framework: use, pwd, help and ?,
// hints, ui, exit and quit. Each takes the session and the words typed after it and returns an
// exit code the loop reports like a command's.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/command.h"
#include "shell/session.h"

namespace shell::repl {

/// Opens the dashboard on the shell's live record and returns its exit code.
using DashboardOpener = std::function<int(Session&)>;

/// What the built-ins reach beyond the session.
struct ShellEnv {
  /// The tree lines run against; the program's own when null.
  const cli::Command* group = nullptr;
  /// Empty when this build has no dashboard.
  DashboardOpener open_dashboard;

  const cli::Command& tree() const;
};

using Builtin = int (*)(Session& session, const std::vector<std::string>& args, const ShellEnv& env);

/// The built-ins by word, matched exactly (case counts). exit and quit throw base::LeaveShell.
const std::map<std::string, Builtin, std::less<>>& builtins();

using HelpRows = std::vector<std::pair<std::string, std::string>>;
struct HelpGroup {
  std::string heading;
  HelpRows rows;
};
/// The built-ins' own help, in three groups.
const std::vector<HelpGroup>& help_groups();
/// The keys that matter at the prompt.
const HelpRows& typing_help();

/// Prints the rows as one block, each a muted line: `indent`, the first column padded to the
/// widest of the block (in characters), three blanks, the second column.
void help_block(const HelpRows& rows, std::string_view indent = "    ");

}  // namespace shell::repl
