// The `dataset` group: Kaggle datasets on this machine and in projects.
#pragma once

#include "cli/command.h"

namespace commands::dataset {

/// What listings show before the command is declared.
inline constexpr cli::Head HEAD = {
    .name = "dataset",
    .summary = "Download and manage Kaggle datasets on your local machine.",
    .is_group = true,
};
/// The group with its commands in order: search, list, files, pull, remove, upload, status,
/// attach, detach, sources, uploads.
cli::Command declare();

}  // namespace commands::dataset
