// Running a command line against a command tree: the non-exiting entry the shell's
// dispatcher uses, the standalone entry `main` uses, and the resilient walk completion uses.
#pragma once

#include <exception>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/context.h"

namespace cli {

/// Runs `args` (the words after the program name) against `root` and returns the status of
/// the command's callback. Ends nothing: help and version requests return their status (0);
/// usage errors (cli::UsageError, attached to the command's usage), aborts (base::Abort, a
/// declined confirmation, a question left unanswered or Ctrl-C), process exits and every other
/// failure propagate to the caller.
int invoke(const Command& root, const std::vector<std::string>& args, const RunOptions& opts);

/// Whose endings ending_status() maps: a one-shot command, or a line inside the shell.
enum class Mode { OneShot, Shell };

/// The status of an ending the framework owns, after writing what it prints on `err`:
/// a process exit (its message, then its status), the framework's exit requests, its errors
/// (usage errors print usage, hint and message: 2), aborts, Ctrl-C included ("Aborted.",
/// 1; in the shell an interrupt is 130 and prints nothing). Nothing for any other failure,
/// which the caller reports (NeedsAnswer, unexpected failures).
std::optional<int> ending_status(const std::exception_ptr& ending, std::ostream& err, Mode mode);

/// The standalone entry for `main`: invoke(), with the framework's own endings mapped by
/// ending_status(OneShot). Other failures propagate to the caller's reporters.
int main(const Command& root, const std::vector<std::string>& args, const RunOptions& opts);

/// What a resilient walk of a line found.
struct Walk {
  std::vector<std::string> path;   ///< command names as typed below the root
  const Command* leaf = nullptr;   ///< the last command reached (the root when none)
  Args values;                     ///< the leaf's values from what is typed so far
  std::vector<std::string> rest;   ///< the leaf's positional words (or a group's unresolved ones)
  std::vector<std::shared_ptr<const Command>> declared;  ///< stubs the walk declared (leaf may be one)
};

/// Walks `args` from `root` the way invoke() would, without running, printing or failing:
/// unknown options and bad values are skipped, callbacks and eager hooks are not called, and
/// group lookups run with Context::resilient() set. For completion and the palette.
Walk walk(const Command& root, const std::vector<std::string>& args, const RunOptions& opts);

}  // namespace cli
