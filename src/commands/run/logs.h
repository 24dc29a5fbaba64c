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
/// What listings show before the command is declared.
inline constexpr cli::Head HEAD = {.name = "logs", .summary = "Print the log output of a kernel run."};
cli::Command declare(Runner<Options> runner = run);

}  // namespace commands::logs
