// `dataset status`: whether Kaggle has finished processing a dataset.
#pragma once

#include <string>

#include "commands/declare.h"

namespace commands::dataset::status {

struct Options {
  std::string ref;

  bool operator==(const Options&) const = default;
};

/// Reports the processing state.
int run(const Options& opts);
cli::Command declare(Runner<Options> runner = run);

}  // namespace commands::dataset::status
