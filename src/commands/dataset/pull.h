// `dataset pull`: download a dataset to this machine.
#pragma once

#include <optional>
#include <string>

#include "commands/declare.h"
#include "service/datasets/files.h"

namespace commands::dataset::pull {

struct Options {
  std::string owner_slug;
  std::optional<std::string> dest;
  bool no_unzip = false;

  bool operator==(const Options&) const = default;
};

/// Downloads the dataset.
int run(const Options& opts);
/// The same, `seam.exchanged` called as the download's files are put in place (a seam for
/// tests of races; the rest of `seam` is not read).
int run_with(const Options& opts, const service::datasets::Placing& seam);
cli::Command declare(Runner<Options> runner = run);

}  // namespace commands::dataset::pull
