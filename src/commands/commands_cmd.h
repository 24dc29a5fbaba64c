// `commands` (hidden): every command, for a menu built outside the terminal.
#pragma once

#include "base/json.h"
#include "cli/command.h"

namespace commands::commands_cmd {

/// {"commands": [{"label", "help"}, …]}: the palette's entries of `root`, help trimmed.
base::Json payload(const cli::Command& root);
/// Emits the payload (JSON mode) or prints it as a table; returns 0.
int run(const cli::Command& root);
/// What listings show before the command is declared.
inline constexpr cli::Head HEAD = {
    .name = "commands",
    .summary = "List every command, for a menu built outside the terminal.",
    .hidden = true,
};
cli::Command declare();

}  // namespace commands::commands_cmd
