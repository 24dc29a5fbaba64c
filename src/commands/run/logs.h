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

/// Prints the log. Not built yet: ends with status 1.
int run(const Options& opts);
Options read(const cli::Context& ctx);
cli::Command declare(Runner<Options> runner = run);

}  // namespace commands::logs
