// `execute`: run a project on Kaggle end to end — push, watch with live logs, pull, report.
#pragma once

#include <optional>
#include <string>

#include "commands/declare.h"

namespace commands::execute {

struct Options {
  std::optional<std::string> notebook;  ///< as typed, not checked while parsing
  std::string folder = ".";
  std::optional<std::string> rt_name;
  std::optional<std::string> output_dir;
  long long interval = 15;
  long long timeout = 3600;
  bool pull_nb = false;
  bool no_pull = false;
  bool skip_cell_report = false;
  std::optional<bool> gpu;              ///< on: runtime "gpu"; off: "default"; absent: the active one
  std::optional<std::string> save_to;   ///< deprecated spelling of output_dir, used when that is absent or empty
  std::string on_timeout = "warn";
  bool notify = false;

  bool operator==(const Options&) const = default;
};

/// Runs the project on Kaggle end to end; the status the run ends with.
int run(const Options& opts);
/// What listings show before the command is declared.
inline constexpr cli::Head HEAD = {
    .name = "execute",
    .summary = "Run a local notebook or Python script on Kaggle using the configured runtime.",
};
cli::Command declare(Runner<Options> runner = run);

}  // namespace commands::execute
