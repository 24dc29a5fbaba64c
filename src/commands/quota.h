// `quota`: the account's weekly GPU and TPU quota.
#pragma once

#include "commands/declare.h"

namespace commands::quota {

struct Options {};

/// Shows the quota and stores the snapshot. Not built yet: ends with status 1.
int run(const Options& opts);
Options read(const cli::Context& ctx);
cli::Command declare(Runner<Options> runner = run);

}  // namespace commands::quota
