// The file that makes a folder a Kaggle kernel project, named once below every layer that opens
// it: the Kaggle client writes it on a pull and names it in its push checks, the project layer
// reads and rewrites it, and the commands, the shell and the dashboard look for it.
#pragma once

#include <string_view>

namespace base {

inline constexpr std::string_view KERNEL_METADATA_FILE = "kernel-metadata.json";

}  // namespace base
