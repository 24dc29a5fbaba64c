// `dataset uploads`: local folders uploaded as datasets.
#pragma once

#include "commands/declare.h"

namespace commands::dataset::uploads {

struct Options {};

/// Lists the upload index.
int run(const Options& opts);
cli::Command declare(Runner<Options> runner = run);

}  // namespace commands::dataset::uploads
