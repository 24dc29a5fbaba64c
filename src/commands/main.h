// The console entry: one command line in, one exit status out.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/command.h"

namespace commands {

/// The name a failure is filed under: the first item that does not begin with "-" (every root
/// option is a flag, so it is the command, or the group of a subcommand), else nothing.
std::optional<std::string> command_name(const std::vector<std::string>& args);

/// Runs `args` (the items after the program path) against `tree` as a one-shot command and
/// returns the exit status: the framework's own endings (help, version, usage errors 2,
/// aborts 1, process exits), a question nobody could answer (reported, 2), any other failure
/// (reported in one line, 1), else the command's status.
int main(const cli::Command& tree, const std::vector<std::string>& args);
/// The same against the process's tree.
int main(const std::vector<std::string>& args);

}  // namespace commands
