// The `runtime` group: named accelerator configurations of a project.
#pragma once

#include "cli/command.h"

namespace commands::runtime {

/// The name, help and marks: what listings show before the command is declared.
cli::Command head();
/// The group with its commands in order: list, use, add, remove, show.
cli::Command declare();

}  // namespace commands::runtime
