// The receipt a merging `init` prints: what it kept of the project's kernel-metadata.json.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "project/kernel_metadata.h"

namespace commands::init::detail {

/// The receipt's lines, each label padded to 18 columns, for the metadata as it was before the
/// merge: id and title always, code_file unless NOTEBOOK was typed (the merge then keeps it),
/// the non-empty source lists, machine_shape, enable_tpu when on and enable_gpu when no GPU flag
/// was given (the flag sets the whole machine), and enable_internet when its flag was not given.
std::vector<std::string> preserved_summary(const project::KernelMetadata& before, std::optional<bool> gpu,
                                           std::optional<bool> internet, bool notebook_given);

}  // namespace commands::init::detail
