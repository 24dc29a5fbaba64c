#include "dashboard/quota.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/text.h"
#include "commands/quota_cache.h"

namespace dashboard {

namespace {

constexpr double SECONDS_PER_HOUR = 3600.0;

std::optional<QuotaEntry> one(const std::optional<kaggle::QuotaBucket>& bucket) {
  if (!bucket) return std::nullopt;
  auto hours = [](const std::optional<double>& s) { return quota_hours(s ? base::Json(*s) : base::Json()); };
  return QuotaEntry{hours(bucket->used_seconds), hours(bucket->total_seconds)};
}

// The reset moment in the ISO form the quota snapshot uses; text that is no date and time
// stays as Kaggle wrote it.
std::string reset_text(const std::optional<std::string>& when) {
  if (!when || when->empty()) return "";
  try {
    return commands::iso_datetime(*when);
  } catch (const std::exception&) {
    return *when;
  }
}

}  // namespace

std::optional<double> quota_hours(const base::Json& seconds) {
  if (seconds.is_number()) return seconds.get<double>() / SECONDS_PER_HOUR;
  if (!seconds.is_string()) return std::nullopt;
  std::string text = base::text::strip(seconds.get<std::string>());
  // Kaggle writes durations as seconds with an "s" after them.
  if (base::text::ends_with(text, "s")) text.pop_back();
  std::optional<double> value = base::text::parse_float(text);
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return *value / SECONDS_PER_HOUR;
}

QuotaMap quota_from_response(const kaggle::QuotaView& response) {
  return {one(response.gpu), one(response.tpu), reset_text(response.refresh_time)};
}

std::string format_quota(const std::optional<QuotaMap>& quota) {
  if (!quota) return "quota …";
  std::vector<std::string> parts{"GPU " + detail::format_one_quota(quota->gpu),
                                 "TPU " + detail::format_one_quota(quota->tpu)};
  if (!quota->resets.empty()) parts.push_back("resets " + detail::short_time(quota->resets));
  return base::text::join(parts, "   ");
}

namespace detail {

std::string format_one_quota(const std::optional<QuotaEntry>& entry) {
  if (!entry || (!entry->used && !entry->total)) return "—";
  if (!entry->total) return base::text::fixed(*entry->used, 1) + "h used";
  double left = std::max(0.0, *entry->total - entry->used.value_or(0.0));
  return base::text::fixed(left, 1) + "/" + base::text::fixed(*entry->total, 1) + "h left";
}

std::string short_time(std::string_view text) {
  size_t t = text.find('T');
  if (t == std::string_view::npos) return std::string(text);
  std::string_view time = text.substr(t + 1);
  if (time.size() < 5) return std::string(text);
  return std::string(text.substr(0, t)) + " " + std::string(time.substr(0, 5));
}

}  // namespace detail

}  // namespace dashboard
