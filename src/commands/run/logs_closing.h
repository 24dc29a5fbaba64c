// The document that closes `--json logs` when the command ends in failure after its header:
// a panel reading the documents never takes the lines before it for the whole log.
#pragma once

#include <exception>
#include <string>

namespace commands::logs {

/// In JSON mode, {"ref", "reason": "FAILED", "message"} under "logs" with "ok" false.
void close_failed(const std::string& ref, const std::string& message);

/// close_failed for an ending that fails the command and writes no document of its own (a
/// worded exit, a refused sign-in; Ctrl-C as "INTERRUPTED"): any other failure gets the front
/// door's, and an exit with a status alone has said its words already.
void close_ending(const std::string& ref, const std::exception_ptr& ending);

}  // namespace commands::logs
