// The command list flattened for menus: the shell's slash palette and the hidden `commands`
// list for editor panels read this one list off the live tree (nothing printed, no network).
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/command.h"

namespace commands::palette {

/// One menu row: the text it puts on the line, and its one-line help.
using Entry = std::pair<std::string, std::string>;

/// Display order of the top-level commands; others follow in name order.
inline constexpr std::array<std::string_view, 18> ORDER = {
    "init",    "execute", "push",    "watch", "status", "logs",   "pull", "notebooks", "quota",
    "runtime", "dataset", "paths",   "convert", "auth", "whoami", "ui",   "repl",      "run",
};
/// Labels hold at most this many words.
inline constexpr size_t DEPTH = 4;
/// The widest help in characters; also the width the framework's summary is asked for.
inline constexpr size_t META_WIDTH = 56;
/// An extra row listed right after a top-level command: an option that acts as a command.
struct Extra {
  std::string_view command;
  std::string_view text;
  std::string_view help;
};
inline constexpr std::array<Extra, 2> EXTRAS = {{
    {"auth", "auth --setup", "Enter your Kaggle API credentials"},
    {"auth", "auth --status", "Show Kaggle sign-in status"},
}};

/// `text` on one line (runs of white space become one blank, ends trimmed), cut to
/// META_WIDTH - 1 characters and "…" when longer.
std::string meta(std::string_view text);
/// A command's one-line help for a menu: its summary at META_WIDTH through meta().
std::string short_help(const cli::Command& cmd);

/// Every visible command of `group` in display order, each followed by its extra rows and
/// its subcommands (alphabetical, labelled "parent sub", down to DEPTH words).
std::vector<Entry> entries(const cli::Command& group);

}  // namespace commands::palette
