#include <limits>

#include "base/json.h"
#include "state/paths.h"

namespace state::paths {

namespace {

using base::Json;

constexpr double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();

// Readers tell a hand edit from a missing figure: the prompt refuses the one and says nothing
// for the other, so a value of another type reads as NaN rather than as nothing.
std::optional<double> figure(const Json& entry, const char* key) {
  const Json* value = base::json::find(entry, key);
  if (!value || value->is_null()) return std::nullopt;
  if (!value->is_number()) return NOT_A_NUMBER;
  return value->get<double>();
}

bool says_nothing(const Json& value) { return value.is_null() || (value.is_object() && value.empty()); }

std::optional<QuotaHours> hours_of(const Json& record, const char* key) {
  const Json* entry = base::json::find(record, key);
  if (!entry || says_nothing(*entry)) return std::nullopt;
  if (!entry->is_object()) return QuotaHours{NOT_A_NUMBER, NOT_A_NUMBER};
  return QuotaHours{figure(*entry, "used"), figure(*entry, "total")};
}

QuotaSnapshot snapshot_of(const Json& record) {
  if (!record.is_object()) {
    const QuotaHours unreadable{NOT_A_NUMBER, NOT_A_NUMBER};
    return {unreadable, unreadable, ""};
  }
  const Json* resets = base::json::find(record, "resets");
  return {hours_of(record, "gpu"), hours_of(record, "tpu"),
          resets && resets->is_string() ? resets->get<std::string>() : ""};
}

Json entry_json(const std::optional<QuotaHours>& hours) { return hours ? to_json(*hours) : Json(nullptr); }

}  // namespace

Json to_json(const QuotaHours& hours) {
  Json out = Json::object();
  // Readers subtract "used" figures, so it is always a number.
  out["used"] = hours.used_hours();
  out["total"] = base::json::or_null(hours.total);
  return out;
}

Json to_json(const QuotaSnapshot& snapshot) {
  Json out = Json::object();
  out["gpu"] = entry_json(snapshot.gpu);
  out["tpu"] = entry_json(snapshot.tpu);
  out["resets"] = snapshot.resets;
  return out;
}

bool remember(std::string_view key, const QuotaSnapshot& snapshot) { return detail::remember(key, to_json(snapshot)); }

std::optional<QuotaSnapshot> recall_quota(std::string_view key) {
  Json cfg = detail::document();
  const Json* record = base::json::find(cfg, key);
  if (!record || says_nothing(*record)) return std::nullopt;
  return snapshot_of(*record);
}

}  // namespace state::paths
