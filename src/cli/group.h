// Looking commands up in a group: through the group's hooks when it has them, else the
// framework's defaults (which the hooks may call themselves).
#pragma once

#include <string_view>
#include <vector>

#include "cli/command.h"

namespace cli {

class Context;

/// The group's lookup of one name (its get_command hook, or the default). Never throws.
const Command* get_command(const Context& ctx, std::string_view name);
/// The framework's lookup: the registered command of that exact name, or null.
const Command* default_get_command(const Context& ctx, std::string_view name);

/// The group's resolution of its first argument (its resolve_command hook, or the default).
Resolution resolve_command(const Context& ctx, const std::vector<std::string>& args);
/// The framework's resolution: the first argument through get_command(); no command by that
/// name is the usage error "No such command 'x'." (null command in resilient mode).
Resolution default_resolve_command(const Context& ctx, const std::vector<std::string>& args);

}  // namespace cli
