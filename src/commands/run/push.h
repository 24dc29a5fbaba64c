// `push`: send the project to Kaggle and start a run.
#pragma once

#include <string>

#include "commands/declare.h"

namespace commands::push {

struct Options {
  std::string folder = ".";
  bool gpu = false;     ///< --gpu and --no-gpu are independent flags: both may be given
  bool no_gpu = false;

  bool operator==(const Options&) const = default;
};

/// Pushes the project, which queues a run; returns once Kaggle accepted it.
int run(const Options& opts);
/// What listings show before the command is declared.
inline constexpr cli::Head HEAD = {
    .name = "push",
    .summary = "Push the local notebook or script to Kaggle and start a run.",
};
cli::Command declare(Runner<Options> runner = run);

}  // namespace commands::push
