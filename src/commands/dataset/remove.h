// `dataset remove`: forget a downloaded dataset, optionally deleting its files.
#pragma once

#include <string>

#include "commands/declare.h"

namespace commands::dataset::remove {

struct Options {
  std::string owner_slug;
  bool remove_files = false;

  bool operator==(const Options&) const = default;
};

/// Removes the index entry (and the files with --files).
int run(const Options& opts);
cli::Command declare(Runner<Options> runner = run);

}  // namespace commands::dataset::remove
