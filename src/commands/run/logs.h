// `logs`: print the log of a kernel run, once or following it.
#pragma once

#include <optional>
#include <string>

#include "commands/declare.h"

namespace commands::logs {

struct Options {
  std::optional<std::string> kernel_ref;
  std::string folder = ".";
  bool follow = false;
  std::optional<long long> tail;
  std::optional<std::string> output_file;  ///< as typed; checked to be a writable file if it exists
  std::optional<long long> since;
  bool cursor = false;

  bool operator==(const Options&) const = default;
};

/// Prints the log once, or follows it until the run ends; status 0 means "here is the log",
/// whatever the run's state.
int run(const Options& opts);
/// The name, help and marks: what listings show before the command is declared.
cli::Command head();
cli::Command declare(Runner<Options> runner = run);

}  // namespace commands::logs
