// `commands` (hidden): every command, for a menu built outside the terminal.
#pragma once

#include <string>
#include <vector>

#include "base/json.h"
#include "cli/command.h"

namespace commands::commands_cmd {

/// One command of the list: the text a menu puts on the line, and its help.
struct Listed {
  std::string label;
  std::string help;  ///< trimmed

  bool operator==(const Listed&) const = default;
};

/// The palette's entries of `root`, in its order.
std::vector<Listed> listed(const cli::Command& root);
/// {"label", "help"}, in this order.
base::Json to_json(const Listed& entry);
/// {"commands": [each entry's form, …]}.
base::Json payload(const std::vector<Listed>& entries);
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
