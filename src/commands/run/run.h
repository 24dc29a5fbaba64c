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
/// What listings show before the command is declared.
inline constexpr cli::Head HEAD = {
    .name = "run",
    .summary = "Full cycle: push notebook → wait → pull outputs to local machine.",
    .deprecated = "use 'tovrin execute' instead",
};
cli::Command declare(Runner<Options> runner = run);

}  // namespace commands::run
