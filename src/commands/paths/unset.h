// `paths unset`: drop a kernel's path overrides.
#pragma once

#include <optional>
#include <string>

#include "commands/declare.h"

namespace commands::paths::unset {

struct Options {
  std::string kernel;
  std::optional<std::string> key;  ///< absent: every override of the kernel

  bool operator==(const Options&) const = default;
};

/// Removes the overrides.
int run(const Options& opts);
cli::Command declare(Runner<Options> runner = run);

}  // namespace commands::paths::unset
