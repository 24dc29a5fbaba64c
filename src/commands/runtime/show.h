// `runtime show`: the project's active runtime.
#pragma once

#include <string>

#include "commands/declare.h"

namespace commands::runtime::show {

struct Options {
  std::string folder = ".";

  bool operator==(const Options&) const = default;
};

/// Shows the active runtime.
int run(const Options& opts);
cli::Command declare(Runner<Options> runner = run);

}  // namespace commands::runtime::show
