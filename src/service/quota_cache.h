// The quota snapshot: Kaggle's weekly GPU/TPU quota as plain values, and the copies of it kept
// in config.json so quota figures can be shown without asking Kaggle.
#pragma once

#include <optional>
#include <string_view>

#include "kaggle/types.h"
#include "state/paths.h"

namespace service {

/// The config.json key of the latest snapshot fetched by anybody.
inline constexpr std::string_view QUOTA_CACHE_KEY = "quota";
/// The prefix of the key under which the snapshot taken at a kernel's last push is kept.
inline constexpr std::string_view QUOTA_AT_PUSH_PREFIX = "quota_at_push:";

/// Kaggle's quota answer, asked with a fresh sign-in once when the login is refused.
kaggle::QuotaView fetch_quota();

/// Hours of one duration in seconds; absent stays absent.
std::optional<double> quota_hours(std::optional<double> seconds);

/// The snapshot of an answer: each entry nothing when Kaggle gives none, else its hours (each
/// nothing when unset); the reset moment as ISO-8601 text ("+00:00" for UTC, a six-digit fraction
/// only when there is one), or "". Throws base::ValueError for a reset moment that is not a
/// date-time.
state::paths::QuotaSnapshot quota_snapshot(const kaggle::QuotaView& answer);

/// ISO-8601 text of a timestamp as Kaggle writes it ("2025-01-06T00:00:00.5Z"), in the
/// form above. Throws base::ValueError for text that is not a date-time.
std::string iso_datetime(std::string_view timestamp);

/// Fetches the quota and stores the snapshot under QUOTA_AT_PUSH_PREFIX + kernel_ref.
/// Bookkeeping beside a push: never prints, never fails (a failed sign-in included); the
/// earlier snapshot stays when anything goes wrong. Ctrl-C still passes.
void remember_quota_at_push(std::string_view kernel_ref);

/// Fetches the quota and stores the snapshot under QUOTA_CACHE_KEY; true only when it was
/// written. Never prints, never fails (a failed sign-in included). Ctrl-C still passes.
bool refresh_quota_cache();

}  // namespace service
