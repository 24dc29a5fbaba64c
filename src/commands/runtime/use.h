// `runtime use`: make a runtime the project's active one.
#pragma once

#include <string>

#include "commands/declare.h"

namespace commands::runtime::use {

struct Options {
  std::string name;
  std::string folder = ".";

  bool operator==(const Options&) const = default;
};

/// Switches the active runtime.
int run(const Options& opts);
cli::Command declare(Runner<Options> runner = run);

}  // namespace commands::runtime::use
