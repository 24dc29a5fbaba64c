// `auth`: enter Kaggle credentials, and show, renew, change or clear the local sign-in record.
#pragma once

#include <optional>

#include "commands/declare.h"

namespace commands::auth {

struct Options {
  bool setup = false;
  bool logout = false;
  std::optional<long long> session_ttl;  ///< days
  bool show_status = false;

  bool operator==(const Options&) const = default;
};

/// Takes the first action that applies: logout, status, TTL change, setup (credentials
/// verified with Kaggle before they are saved), else a check that re-verifies a sign-in that
/// has expired or was made with other credentials. Returns 0, or 1 after a refusal or without credentials.
int run(const Options& opts);
/// What listings show before the command is declared.
inline constexpr cli::Head HEAD = {
    .name = "auth",
    .summary = "Manage Kaggle credentials and the local session.",
};
cli::Command declare(Runner<Options> runner = run);

}  // namespace commands::auth
