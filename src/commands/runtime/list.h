// `runtime list`: the runtimes a project has.
#pragma once

#include <string>

#include "commands/declare.h"

namespace commands::runtime::list {

struct Options {
  std::string folder = ".";

  bool operator==(const Options&) const = default;
};

/// Lists the runtimes.
int run(const Options& opts);
cli::Command declare(Runner<Options> runner = run);

}  // namespace commands::runtime::list
