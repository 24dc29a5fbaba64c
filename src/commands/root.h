// The command tree: the root group `tovrin` with every command and group below it.
#pragma once

#include "cli/command.h"
#include "cli/context.h"
#include "commands/front_ends.h"

namespace commands {

/// A new tree: the root's options (-V/--version, --json, -h/--help), its callback (the shell
/// or the help on a bare call), its lookup and listing, and every command in registration
/// order. The launchers open the given front ends; missing ones say they are not built yet.
cli::Command build_root(const FrontEnds& front_ends = {});

/// Sets the front ends the process's tree is built with; call before root() is first used.
void set_front_ends(FrontEnds front_ends);
/// The process's tree, built on first use and never changed afterwards.
const cli::Command& root();

/// The root's --json handler: turns JSON mode on (never off).
void set_json_mode(cli::Context& ctx, const cli::Value& value);
/// The bare call's fallback: the full help on standard error, status 2 (throws).
[[noreturn]] void no_args_is_help(const cli::Context& ctx);

}  // namespace commands
