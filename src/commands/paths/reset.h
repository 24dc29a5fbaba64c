// `paths reset`: every path setting back to its default, after a confirmation.
#pragma once

#include "commands/declare.h"

namespace commands::paths::reset {

/// Nothing reaches the command: `--yes` is the framework's confirmation, settled before it runs.
struct Options {};

/// The confirmation's question.
inline constexpr const char* QUESTION = "Reset ALL paths to defaults?";

/// Resets the settings.
int run(const Options& opts);
cli::Command declare(Runner<Options> runner = run);

}  // namespace commands::paths::reset
