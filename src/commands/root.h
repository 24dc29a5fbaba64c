// The command tree: the root group `tovrin` with every command and group below it.
#pragma once

#include "cli/command.h"
#include "cli/context.h"
#include "commands/front_ends.h"

namespace commands {

/// How build_root declares the commands below the root: all of them now, or each as a stub
/// declared when a command line reaches it (a one-shot run declares only the command it runs).
enum class Declared { Whole, OnReach };

/// A new tree: the root's options (-V/--version, --json, -h/--help), its callback (the shell
/// or the help on a bare call), its lookup and listing, and every command in registration
/// order. The launchers open the given front ends; missing ones say they are not built yet.
cli::Command build_root(const FrontEnds& front_ends = {}, Declared declared = Declared::Whole);

/// Sets the front ends the process's tree is built with; call before root() is first used.
void set_front_ends(FrontEnds front_ends);
/// The process's tree, built on first use and never changed afterwards.
const cli::Command& root();
/// The same tree for one command line: its commands are stubs, declared when reached.
const cli::Command& one_shot_root();

/// The root's --json handler: turns JSON mode on (never off).
void set_json_mode(cli::Context& ctx, const cli::Value& value);
/// The bare call's fallback: the full help on standard error, status 2 (throws).
[[noreturn]] void no_args_is_help(const cli::Context& ctx);

}  // namespace commands
