// How a command line that did not simply return ends: one mapping from every ending to an exit
// status and a report, shared by the one-shot entry and the shell's dispatcher so the two can
// never tell the same ending differently.
#pragma once

#include <exception>
#include <optional>
#include <string>

#include "base/exit.h"
#include "cli/run.h"
#include "service/failures.h"

namespace commands {

/// The words a service failure ends a command with, wherever it ends: a one-shot run, a line
/// of the shell, a sign-in that the auth command reports, a dashboard worker.
std::string failure_text(const service::Failure& failure);

/// The process exit a service failure ends a command as: failure_text, status 1.
base::ProcessExit worded(const service::Failure& failure);

/// The status of `ending` (a caught exception), after printing what it calls for: the
/// framework's own endings (a process exit's message, usage errors, "Aborted."), a service
/// failure as its worded process exit, a question nobody could answer (2), any other failure
/// in one line with the traceback note (1). Inside the shell a Ctrl-C is 130 and prints
/// nothing. `command` names the line in failure envelopes. Never throws.
int ending_status(const std::exception_ptr& ending, cli::Mode mode,
                  const std::optional<std::string>& command = std::nullopt);

}  // namespace commands
