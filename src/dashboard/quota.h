// The weekly accelerator quota as the footer shows it: Kaggle's answer turned into hours, and
// the hours into one short line.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "kaggle/types.h"

namespace dashboard {

/// One accelerator's hours; each figure absent when Kaggle gives none (never shown as zero).
struct QuotaEntry {
  std::optional<double> used;
  std::optional<double> total;

  friend bool operator==(const QuotaEntry&, const QuotaEntry&) = default;
};

/// The quota as the dashboard keeps it, in memory only.
struct QuotaMap {
  std::optional<QuotaEntry> gpu;
  std::optional<QuotaEntry> tpu;
  /// When the weekly quota starts again, ISO 8601; "" when unknown.
  std::string resets;

  friend bool operator==(const QuotaMap&, const QuotaMap&) = default;
};

/// The quota map of an answer of the client's quota view.
QuotaMap quota_from_response(const kaggle::QuotaView& response);

/// The footer's quota line: "quota …" before the first answer, else
/// "GPU {figure}   TPU {figure}" and "   resets YYYY-MM-DD HH:MM" when known.
std::string format_quota(const std::optional<QuotaMap>& quota);

namespace detail {
/// "—" without figures, "{left}/{total}h left" with a total, "{used}h used" without one.
std::string format_one_quota(const std::optional<QuotaEntry>& entry);
/// "YYYY-MM-DD HH:MM" of an ISO 8601 date and time; other text unchanged.
std::string short_time(std::string_view text);
}  // namespace detail

}  // namespace dashboard
