// `whoami`: the signed-in Kaggle user.
#pragma once

#include "commands/declare.h"

namespace commands::whoami {

struct Options {};

/// Prints the user name (from a valid sign-in record made with the credentials in use, else
/// from Kaggle) and emits
/// {"username", "source"} in JSON mode.
int run(const Options& opts);
/// What listings show before the command is declared.
inline constexpr cli::Head HEAD = {.name = "whoami", .summary = "Print the authenticated Kaggle username."};
cli::Command declare(Runner<Options> runner = run);

}  // namespace commands::whoami
