// `quota`: the account's weekly GPU and TPU quota.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "commands/declare.h"
#include "state/paths.h"

namespace commands::quota {

struct Options {};

namespace detail {

/// Used, remaining and total of one accelerator as table cells ("3.4h", "26.6h",
/// "30.0h  (11% used)"), "—" for what Kaggle leaves unset.
std::array<std::string, 3> fmt_quota(const std::optional<state::paths::QuotaHours>& quota);

}  // namespace detail

/// Asks Kaggle for the quota, shows it and stores the snapshot as the latest one.
int run(const Options& opts);
/// What listings show before the command is declared.
inline constexpr cli::Head HEAD = {
    .name = "quota",
    .summary = "Show remaining weekly GPU and TPU quota on your Kaggle account.",
};
cli::Command declare(Runner<Options> runner = run);

}  // namespace commands::quota
