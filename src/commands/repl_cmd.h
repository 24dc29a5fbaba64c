// `repl`: open the interactive shell, or refuse off a terminal.
#pragma once

#include "cli/command.h"
#include "commands/front_ends.h"

namespace commands::repl_cmd {

/// Opens the shell on `root` when the terminal test passes; otherwise prints why not and
/// returns 1. Without a shell in this build: the not-built line, 1.
int run(const cli::Command& root, const FrontEnds& front_ends);
/// What listings show before the command is declared.
inline constexpr cli::Head HEAD = {.name = "repl", .summary = "Start the interactive shell."};
cli::Command declare(FrontEnds front_ends);

}  // namespace commands::repl_cmd
