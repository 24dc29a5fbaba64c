// `commands` (hidden): every command, for a menu built outside the terminal.
#pragma once

#include "base/json.h"
#include "cli/command.h"

namespace commands::commands_cmd {

/// {"commands": [{"label", "help"}, …]}: the palette's entries of `root`, help trimmed.
base::Json payload(const cli::Command& root);
/// Emits the payload (JSON mode) or prints it as a table; returns 0.
int run(const cli::Command& root);
/// The name, help and marks: what listings show before the command is declared.
cli::Command head();
cli::Command declare();

}  // namespace commands::commands_cmd
