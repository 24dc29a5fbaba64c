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

/// Prints the run's state (and with `detail` the machine, timing and GPU quota); status 0
/// whatever the state.
int run(const Options& opts);
/// What listings show before the command is declared.
inline constexpr cli::Head HEAD = {.name = "status", .summary = "Show the current run status of a kernel."};
cli::Command declare(Runner<Options> runner = run);

}  // namespace commands::status
