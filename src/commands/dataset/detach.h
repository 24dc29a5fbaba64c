// `dataset detach`: remove a dataset from a project's sources.
#pragma once

#include <string>

#include "commands/declare.h"

namespace commands::dataset::detach {

struct Options {
  std::string dataset_ref;
  std::string folder = ".";

  bool operator==(const Options&) const = default;
};

/// Detaches the dataset.
int run(const Options& opts);
cli::Command declare(Runner<Options> runner = run);

}  // namespace commands::dataset::detach
