// The `dataset` group: Kaggle datasets on this machine and in projects.
#pragma once

#include "cli/command.h"

namespace commands::dataset {

/// The name, help and marks: what listings show before the command is declared.
cli::Command head();
/// The group with its commands in order: search, list, files, pull, remove, upload, status,
/// attach, detach, sources, uploads.
cli::Command declare();

}  // namespace commands::dataset
