// Reading one command's part of the line into its context.
#pragma once

#include <string>
#include <vector>

namespace cli {

class Context;

/// Reads `tokens` against the command's parameters and the inherited help option: options
/// and positional words (interleaved for a command; up to the first word for a group), then
/// each value from the line, the outside defaults or the declared default, with its source.
/// Eager parameters are processed first (help, version, --json); one that finishes the line
/// (Context::finish) stops the reading there. Returns the words left for a group's command.
/// Throws UsageError; in resilient mode it never throws and calls no hook.
std::vector<std::string> parse_args(Context& ctx, const std::vector<std::string>& tokens);

}  // namespace cli
