// `dataset list`: the user's Kaggle datasets, or the local downloads.
#pragma once

#include "commands/declare.h"

namespace commands::dataset::list {

struct Options {
  bool local = false;

  bool operator==(const Options&) const = default;
};

/// Lists the datasets.
int run(const Options& opts);
cli::Command declare(Runner<Options> runner = run);

}  // namespace commands::dataset::list
