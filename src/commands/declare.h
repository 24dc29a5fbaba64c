// What every command file uses to declare itself: running it over its Options (each parameter
// bound to its member with Param::to), the parameters many commands share, and the ending of a
// command that is not built yet.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "cli/bound.h"
#include "cli/command.h"
#include "cli/context.h"
#include "cli/param.h"

namespace commands {

/// A command's behaviour over its parsed Options; parse tests pass a recorder instead.
template <typename Options>
using Runner = std::function<int(const Options&)>;

/// The callback that reads the command's Options from its parsed values (`read`) and runs
/// them (`runner`).
template <typename Options>
cli::Callback bind(Options (*read)(const cli::Context&), Runner<Options> runner) {
  return [read, runner = std::move(runner)](cli::Context& ctx) { return runner(read(ctx)); };
}

/// The same, with the Options filled through the members the parameters are bound to.
template <typename Options>
cli::Callback bind(Runner<Options> runner) {
  return bind(&cli::bound_options<Options>, std::move(runner));
}

/// `--dir` as project commands declare it: the parameter `folder`, "." shown in the help.
cli::Param dir_option(std::string help = {});
/// `--interval`: whole seconds, 15 shown, at least 1.
cli::Param interval_option(std::string help);
/// `--timeout`: whole seconds, 3600 shown.
cli::Param timeout_option(std::string help);
/// `--on-timeout`: "warn" (shown) or "cancel".
cli::Param on_timeout_option();

/// The root command of the tree a command runs in (for commands that read the tree).
const cli::Command& root_of(const cli::Context& ctx);

/// Ends a command whose behaviour is not built yet: one line on standard error, status 1.
[[noreturn]] void not_built(std::string_view command_path);

}  // namespace commands
