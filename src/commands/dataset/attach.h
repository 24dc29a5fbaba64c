// `dataset attach`: add a dataset to a project's sources.
#pragma once

#include <string>

#include "commands/declare.h"

namespace commands::dataset::attach {

struct Options {
  std::string dataset_ref;
  std::string folder = ".";
  bool no_verify = false;

  bool operator==(const Options&) const = default;
};

/// Attaches the dataset.
int run(const Options& opts);
cli::Command declare(Runner<Options> runner = run);

}  // namespace commands::dataset::attach
