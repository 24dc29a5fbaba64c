// `dataset upload`: a local folder as a private Kaggle dataset.
#pragma once

#include <optional>
#include <string>

#include "commands/declare.h"

namespace commands::dataset::upload {

struct Options {
  std::string path;
  std::optional<std::string> name;
  std::optional<std::string> title;
  bool update = false;
  std::optional<std::string> message;

  bool operator==(const Options&) const = default;
};

/// Uploads the folder.
int run(const Options& opts);
cli::Command declare(Runner<Options> runner = run);

}  // namespace commands::dataset::upload
