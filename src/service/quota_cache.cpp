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

std::optional<state::paths::QuotaHours> entry(const std::optional<kaggle::QuotaBucket>& bucket) {
  if (!bucket) return std::nullopt;
  return state::paths::QuotaHours{quota_hours(bucket->used_seconds), quota_hours(bucket->total_seconds)};
}

// Fetches and stores under `key`. A failed sign-in ends the command, which bookkeeping must not
// let happen: the push or the shell it serves has already done its work.
bool store_snapshot(const std::string& key) {
  try {
    return state::paths::remember(key, quota_snapshot(fetch_quota()));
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

state::paths::QuotaSnapshot quota_snapshot(const kaggle::QuotaView& answer) {
  return {entry(answer.gpu), entry(answer.tpu),
          answer.refresh_time && !answer.refresh_time->empty() ? iso_datetime(*answer.refresh_time) : ""};
}

void remember_quota_at_push(std::string_view kernel_ref) {
  store_snapshot(std::string(QUOTA_AT_PUSH_PREFIX) + std::string(kernel_ref));
}

bool refresh_quota_cache() { return store_snapshot(std::string(QUOTA_CACHE_KEY)); }

}  // namespace service
