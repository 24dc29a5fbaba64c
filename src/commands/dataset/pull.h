// `dataset pull`: download a dataset to this machine.
#pragma once

#include <optional>
#include <string>

#include "commands/declare.h"

namespace commands::dataset::pull {

struct Options {
  std::string owner_slug;
  std::optional<std::string> dest;
  bool no_unzip = false;

  bool operator==(const Options&) const = default;
};

/// Downloads the dataset.
int run(const Options& opts);
cli::Command declare(Runner<Options> runner = run);

}  // namespace commands::dataset::pull
