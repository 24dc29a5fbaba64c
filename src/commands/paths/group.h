// The `paths` group: where files are stored on this machine.
#pragma once

#include "cli/command.h"

namespace commands::paths {

/// What listings show before the command is declared.
inline constexpr cli::Head HEAD = {
    .name = "paths",
    .summary = "View and configure where files are stored on this machine.",
    .is_group = true,
};
/// The group with its commands in order: show, set, unset, reset.
cli::Command declare();

}  // namespace commands::paths
