#include "service/quota_cache.h"

#include <string>

#include "base/error.h"
#include "base/exit.h"
#include "base/iso_time.h"
#include "base/python_text.h"
#include "base/text.h"
#include "service/client_cache.h"
#include "service/failures.h"
#include "state/paths.h"

namespace service {

namespace {

base::Json entry(const std::optional<kaggle::QuotaBucket>& bucket) {
  if (!bucket) return nullptr;
  std::optional<double> used = quota_hours(bucket->used_seconds);
  std::optional<double> total = quota_hours(bucket->total_seconds);
  base::Json out = base::Json::object();
  // Readers subtract "used" figures, so it is always a number.
  out["used"] = used && *used != 0 ? *used : 0.0;
  out["total"] = total ? base::Json(*total) : base::Json(nullptr);
  return out;
}

// Fetches and stores under `key`. A failed sign-in ends the command, which bookkeeping must not
// let happen: the push or the shell it serves has already done its work.
bool store_snapshot(const std::string& key) {
  try {
    base::Json snapshot = quota_snapshot(fetch_quota());
    return state::paths::remember(key, snapshot);
  } catch (const std::exception&) {
    return false;
  } catch (const service::NoClient&) {
    return false;
  }
}

}  // namespace

kaggle::QuotaView fetch_quota() {
  return with_client([](kaggle::Client& client) { return client.quota_view(); });
}

std::optional<double> quota_hours(std::optional<double> seconds) {
  if (!seconds) return std::nullopt;
  return *seconds / 3600;
}

std::string iso_datetime(std::string_view timestamp) {
  auto when = base::iso8601(timestamp);
  // A reset moment is a date and a time: a date alone is refused.
  if (!when || !when->has_time) {
    throw base::ValueError("Invalid isoformat string: " + base::python::repr(base::text::strip(timestamp)));
  }
  return base::isoformat(*when);
}

base::Json quota_snapshot(const kaggle::QuotaView& answer) {
  base::Json snap = base::Json::object();
  snap["gpu"] = entry(answer.gpu);
  snap["tpu"] = entry(answer.tpu);
  snap["resets"] = answer.refresh_time && !answer.refresh_time->empty() ? iso_datetime(*answer.refresh_time) : "";
  return snap;
}

void remember_quota_at_push(std::string_view kernel_ref) {
  store_snapshot(std::string(QUOTA_AT_PUSH_PREFIX) + std::string(kernel_ref));
}

bool refresh_quota_cache() { return store_snapshot(std::string(QUOTA_CACHE_KEY)); }

}  // namespace service
