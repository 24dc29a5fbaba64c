// `dataset files`: the files inside a Kaggle dataset.
#pragma once

#include <string>

#include "commands/declare.h"

namespace commands::dataset::files {

struct Options {
  std::string owner_slug;

  bool operator==(const Options&) const = default;
};

/// Lists the dataset's files.
int run(const Options& opts);
cli::Command declare(Runner<Options> runner = run);

}  // namespace commands::dataset::files
