// The `paths` group: where files are stored on this machine.
#pragma once

#include "cli/command.h"

namespace commands::paths {

/// The name, help and marks: what listings show before the command is declared.
cli::Command head();
/// The group with its commands in order: show, set, unset, reset.
cli::Command declare();

}  // namespace commands::paths
