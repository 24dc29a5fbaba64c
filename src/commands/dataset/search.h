// `dataset search`: datasets on Kaggle matching a query.
#pragma once

#include <string>

#include "commands/declare.h"

namespace commands::dataset::search {

struct Options {
  std::string query;
  long long limit = 20;

  bool operator==(const Options&) const = default;
};

/// Prints the matching datasets.
int run(const Options& opts);
cli::Command declare(Runner<Options> runner = run);

}  // namespace commands::dataset::search
