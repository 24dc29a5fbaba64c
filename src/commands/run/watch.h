// `watch`: poll a kernel until its run ends.
#pragma once

#include <optional>
#include <string>

#include "commands/declare.h"

namespace commands::watch {

struct Options {
  std::optional<std::string> kernel_ref;
  std::string folder = ".";
  long long interval = 15;   ///< seconds between polls, at least 1
  long long timeout = 3600;  ///< seconds before giving up
  std::string on_timeout = "warn";
  bool notify = false;

  bool operator==(const Options&) const = default;
};

/// Polls until the run ends and reports how: returns 0 after a completed run; a failed or
/// unfinished run ends with 1, a wait that ran out with 124.
int run(const Options& opts);
/// What listings show before the command is declared.
inline constexpr cli::Head HEAD = {
    .name = "watch",
    .summary = "Poll until a Kaggle kernel finishes, showing live status.",
};
cli::Command declare(Runner<Options> runner = run);

}  // namespace commands::watch
