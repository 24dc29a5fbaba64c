// The program's entry: start-up, then the console entry.
#pragma once

#include <string_view>
#include <vector>

namespace app {

/// Runs the start-up sequence once, then the command line in `args` (args[0] is the
/// program name). Returns the process's exit status.
int run(const std::vector<std::string_view>& args);

}  // namespace app
