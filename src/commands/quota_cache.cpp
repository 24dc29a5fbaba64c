#include "commands/quota_cache.h"

#include <regex>
#include <string>

#include "base/error.h"
#include "base/exit.h"
#include "base/text.h"
#include "service/client_cache.h"
#include "state/paths.h"

namespace commands {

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

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int days_in_month(int y, int m) {
  static constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : DAYS[m - 1];
}

// Fetches and stores under `key`. A failed sign-in ends with a process exit, which bookkeeping
// must not let through: the push or the shell it serves has already done its work.
bool store_snapshot(const std::string& key) {
  try {
    auto client = service::get_client();
    base::Json snapshot = quota_snapshot(client->quota_view());
    return state::paths::remember(key, snapshot);
  } catch (const std::exception&) {
    return false;
  } catch (const base::ProcessExit&) {
    return false;
  }
}

}  // namespace

std::optional<double> quota_hours(std::optional<double> seconds) {
  if (!seconds) return std::nullopt;
  return *seconds / 3600;
}

std::string iso_datetime(std::string_view timestamp) {
  static const std::regex FORM(
      R"(^(\d{4})-(\d{2})-(\d{2})[Tt ](\d{2}):(\d{2}):(\d{2})(?:\.(\d{1,9}))?(Z|z|[+-]\d{2}:?\d{2})?$)");
  std::string text = base::text::strip(timestamp);
  std::smatch m;
  auto fail = [&]() -> std::string { throw base::ValueError("Invalid isoformat string: " + base::text::py_repr(text)); };
  if (!std::regex_match(text, m, FORM)) return fail();
  auto num = [&](int i) { return std::stoi(m[i].str()); };
  int year = num(1), month = num(2), day = num(3), hour = num(4), minute = num(5), second = num(6);
  if (year < 1 || month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 ||
      minute > 59 || second > 59) {
    return fail();
  }
  std::string out = text.substr(0, 10) + "T" + m[4].str() + ":" + m[5].str() + ":" + m[6].str();
  // Microseconds: a finer fraction is cut, an all-zero one is not shown.
  std::string micros = (m[7].str() + "000000").substr(0, 6);
  if (m[7].matched && micros != "000000") out += "." + micros;
  if (m[8].matched) {
    std::string zone = m[8].str();
    if (zone == "Z" || zone == "z") {
      out += "+00:00";
    } else {
      std::string digits = zone.substr(1);
      if (digits.size() == 4) digits.insert(2, ":");
      if (std::stoi(digits.substr(0, 2)) > 23 || std::stoi(digits.substr(3)) > 59) return fail();
      out += zone.substr(0, 1) + digits;
    }
  }
  return out;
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

}  // namespace commands
