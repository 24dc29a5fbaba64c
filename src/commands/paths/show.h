// `paths show`: where outputs, datasets and notebooks go, globally or for one kernel.
#pragma once

#include <optional>
#include <string>

#include "commands/declare.h"

namespace commands::paths::show {

struct Options {
  std::optional<std::string> kernel;

  bool operator==(const Options&) const = default;
};

/// Prints the path settings.
int run(const Options& opts);
cli::Command declare(Runner<Options> runner = run);

}  // namespace commands::paths::show
