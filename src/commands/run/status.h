// `status`: the current run state of a kernel.
#pragma once

#include <optional>
#include <string>

#include "commands/declare.h"

namespace commands::status {

struct Options {
  std::optional<std::string> kernel_ref;  ///< absent: the "id" of the folder's kernel-metadata.json
  std::string folder = ".";
  bool detail = false;

  bool operator==(const Options&) const = default;
};

/// Prints the run's state. Not built yet: ends with status 1.
int run(const Options& opts);
Options read(const cli::Context& ctx);
cli::Command declare(Runner<Options> runner = run);

}  // namespace commands::status
