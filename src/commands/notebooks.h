// `notebooks` (once `list`): the user's Kaggle notebooks.
#pragma once

#include <string>

#include "commands/declare.h"

namespace commands::notebooks {

struct Options {
  std::string search;  ///< "" for no filter
  bool show_all = false;
  long long limit = 20;
  bool with_status = false;

  bool operator==(const Options&) const = default;
};

/// Lists the notebooks, with their run states on request.
int run(const Options& opts);
/// What listings show before the command is declared.
inline constexpr cli::Head HEAD = {.name = "notebooks", .summary = "List your Kaggle notebooks."};
cli::Command declare(Runner<Options> runner = run);

}  // namespace commands::notebooks
