// The root help's command listing: labelled workflow sections with one help column.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/command.h"
#include "cli/context.h"
#include "cli/help.h"

namespace commands {

using Sections = std::vector<std::pair<std::string, std::vector<std::string>>>;

/// Section labels and the command names each claims, in listing order.
inline const Sections COMMAND_SECTIONS = {
    {"Getting started", {"auth", "whoami", "init"}},
    {"Running", {"execute", "push", "watch", "status", "logs", "pull", "run"}},
    {"Datasets", {"dataset"}},
    {"Configuration", {"runtime", "paths"}},
    {"Other", {"notebooks", "quota", "convert", "repl", "ui"}},
};
/// The section that takes every name no section claims.
inline constexpr std::string_view OTHER_SECTION = "Other";

/// `names` grouped for display: sections in declared order, names in each section's order,
/// unclaimed names under OTHER_SECTION in the order given, every name once, empty sections
/// dropped. The shell's help shows the same grouping.
Sections command_sections(const std::vector<std::string>& names);

/// The root group's command listing (its format_commands): visible commands in sections,
/// every name padded to the widest so the help column lines up across sections, help
/// lines cut to the help width - 6 - widest name before any deprecation mark.
void format_commands(const cli::Context& ctx, cli::HelpFormatter& f);

}  // namespace commands
