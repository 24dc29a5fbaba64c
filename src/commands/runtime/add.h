// `runtime add`: add or overwrite a named runtime of the project.
#pragma once

#include <optional>
#include <string>

#include "commands/declare.h"

namespace commands::runtime::add {

struct Options {
  std::string name;
  std::string folder = ".";
  std::optional<std::string> label;
  bool gpu = false;
  bool tpu = false;
  bool no_internet = false;
  std::optional<std::string> machine_shape;

  bool operator==(const Options&) const = default;
};

/// Saves the runtime.
int run(const Options& opts);
cli::Command declare(Runner<Options> runner = run);

}  // namespace commands::runtime::add
