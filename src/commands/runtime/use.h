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
Options read(const cli::Context& ctx);
cli::Command declare(Runner<Options> runner = run);

}  // namespace commands::runtime::use
