// `runtime remove`: drop a custom runtime of the project.
#pragma once

#include <string>

#include "commands/declare.h"

namespace commands::runtime::remove {

struct Options {
  std::string name;
  std::string folder = ".";

  bool operator==(const Options&) const = default;
};

/// Removes the runtime.
int run(const Options& opts);
cli::Command declare(Runner<Options> runner = run);

}  // namespace commands::runtime::remove
