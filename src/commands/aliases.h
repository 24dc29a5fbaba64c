// The root group's command lookup: retired command names that still run their replacement
// after a notice, and near-miss suggestions for a first word that names no command.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/command.h"
#include "cli/context.h"

namespace commands {

/// Retired root command names and the commands that replaced them.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 1> DEPRECATED_COMMAND_ALIASES = {{
    {"list", "notebooks"},
}};
/// The lowest similarity at which a command is proposed (inclusive).
inline constexpr double SUGGESTION_CUTOFF = 0.6;

/// The current name of a retired one, else nothing. Prints nothing and ignores the tree, so
/// the shell's dispatcher can ask it silently.
std::optional<std::string> resolve_alias(std::string_view cmd_name);

/// The candidate closest to `name` when its similarity reaches SUGGESTION_CUTOFF; on equal
/// ratios the one that sorts last wins.
std::optional<std::string> suggest_command(std::string_view name, const std::vector<std::string>& candidates);

/// "No such command 'pus'." with "  Did you mean 'push'?" when there is a suggestion; names
/// quoted as Python's repr() quotes them.
std::string no_such_command_message(std::string_view name, const std::optional<std::string>& suggestion);

/// The root's lookup of one name: a registered command, else the replacement of a retired
/// name (after the notice on standard error, unless completion is walking), else null.
const cli::Command* aliased_get_command(const cli::Context& ctx, std::string_view cmd_name);

/// The registered command the first word comes close to, when there is one to propose.
std::optional<std::string> suggestion_for(const cli::Context& ctx, const std::vector<std::string>& args);

/// The root's resolution of its first word: a near miss is a usage error naming the close
/// command; otherwise the framework's own resolution.
cli::Resolution aliased_resolve_command(const cli::Context& ctx, const std::vector<std::string>& args);

}  // namespace commands
