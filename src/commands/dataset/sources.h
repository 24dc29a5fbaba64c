// `dataset sources`: the datasets attached to a project.
#pragma once

#include <string>

#include "commands/declare.h"

namespace commands::dataset::sources {

struct Options {
  std::string folder = ".";

  bool operator==(const Options&) const = default;
};

/// Lists the attached datasets.
int run(const Options& opts);
cli::Command declare(Runner<Options> runner = run);

}  // namespace commands::dataset::sources
