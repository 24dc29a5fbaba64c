// The `runtime` group: named accelerator configurations of a project.
#pragma once

#include "cli/command.h"

namespace commands::runtime {

/// What listings show before the command is declared.
inline constexpr cli::Head HEAD = {
    .name = "runtime",
    .summary = "Manage compute runtimes (CPU / GPU / TPU) for a notebook.",
    .is_group = true,
};
/// The group with its commands in order: list, use, add, remove, show.
cli::Command declare();

}  // namespace commands::runtime
