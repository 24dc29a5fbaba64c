// `paths set`: store a folder setting, globally or for one kernel.
#pragma once

#include <optional>
#include <string>

#include "commands/declare.h"

namespace commands::paths::set {

struct Options {
  std::string key;   ///< any text passes the parser; the command refuses unknown keys
  std::string path;  ///< as typed
  std::optional<std::string> kernel;

  bool operator==(const Options&) const = default;
};

/// Stores the setting.
int run(const Options& opts);
cli::Command declare(Runner<Options> runner = run);

}  // namespace commands::paths::set
