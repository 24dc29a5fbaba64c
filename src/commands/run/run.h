// `run` (deprecated): the execute pipeline without live logs or the per-cell report.
#pragma once

#include <optional>
#include <string>

#include "commands/declare.h"

namespace commands::run {

struct Options {
  std::string folder = ".";
  std::optional<std::string> rt_name;
  std::optional<std::string> output_dir;
  std::optional<bool> gpu;  ///< --gpu / --no-gpu: a second spelling of --runtime
  long long interval = 15;
  long long timeout = 3600;
  bool pull_nb = false;
  bool no_pull = false;
  std::string on_timeout = "warn";

  bool operator==(const Options&) const = default;
};

/// The pipeline without live logs or the per-cell report; the status the run ends with.
int run(const Options& opts);
/// The name, help and marks: what listings show before the command is declared.
cli::Command head();
cli::Command declare(Runner<Options> runner = run);

}  // namespace commands::run
