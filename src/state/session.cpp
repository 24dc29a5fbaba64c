#include "state/session.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <mutex>

#include "base/error.h"
#include "base/python_text.h"
#include "base/text.h"
#include "state/identity.h"
#include "state/state_file.h"

namespace state::session {

namespace {

// The configuration directory, resolved on every call.
fs::path session_dir() { return identity::config_dir(); }

}  // namespace

fs::path session_file() { return session_dir() / "session.json"; }

namespace {

// The record as read, or nothing when there is no file, it cannot be read (a link at its place,
// anything but a regular file, or too long), or it is not JSON (or nested too deeply) or not
// valid UTF-8.
std::optional<base::Json> read_record() {
  try {
    return state_file::read(session_file(), /*follow_last_link=*/false);
  } catch (const base::UnicodeDecodeError&) {
    return std::nullopt;  // we only ever write ASCII: such bytes are damage, not a record
  }
}

// Writes `data` (state-file form) atomically as a file private to the user (0600) in a
// folder created private (0700); a link at the file's place is replaced, never followed.
void write_record(const base::Json& data) {
  state_file::write(session_file(), data,
                    {.new_mode = 0600, .keep_mode = false, .make_parents = true, .dir_mode = state_file::DIR_MODE});
}

using base::Json;

constexpr double DAY = 86400;
// Names the credentials a record was verified with; older records lack it.
constexpr const char* FINGERPRINT_KEY = "credentials_fingerprint";
// 2^63: no time-to-live we store reaches it.
constexpr double TTL_LIMIT = 9223372036854775808.0;

std::mutex& session_mutex() {
  static std::mutex m;
  return m;
}

// A number we could have written there: a finite time, a time-to-live within 64 bits.
bool in_range(const Json& rec, const char* key, double limit) {
  const Json* v = base::json::find(rec, key);
  if (!v || !v->is_number()) return true;  // missing or not a number: the reader's default applies
  double x = v->get<double>();
  return std::isfinite(x) && std::fabs(x) <= limit;
}

// The record when there is one: a non-empty object. Empty or false values mean no record;
// other non-objects (never written by us) are no record either, and neither is a record whose
// numbers are out of any range we write, which no arithmetic on it could show sensibly.
std::optional<Json> record() {
  auto data = read_record();
  if (!data || !data->is_object() || data->empty()) return std::nullopt;
  if (!in_range(*data, "ttl_days", TTL_LIMIT) || !in_range(*data, "verified_at", 1e12)) return std::nullopt;
  return data;
}

double number_or(const Json& rec, const char* key, double fallback) {
  const Json* v = base::json::find(rec, key);
  return v && v->is_number() ? v->get<double>() : fallback;
}

double record_ttl(const Json& rec) { return number_or(rec, "ttl_days", DEFAULT_TTL_DAYS); }

double age_seconds(const Json& rec, const base::Clock& clock) {
  return clock.wall_seconds() - number_or(rec, "verified_at", 0);
}

bool valid(const Json& rec, std::optional<int> ttl_days, const base::Clock& clock) {
  double ttl = ttl_days && *ttl_days != 0 ? *ttl_days : record_ttl(rec);
  return age_seconds(rec, clock) < ttl * DAY;
}

// A stored value in words: a hand-edited record may hold any JSON there. Text as it is, a
// float as Python writes it, anything else as JSON.
std::string shown(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number_float()) return base::python::float_repr(value.get<double>());
  return value.dump();
}

// Python's round(x, 1): the exact binary value rounded half to even.
double round_tenth(double x) { return base::text::parse_float(base::text::fixed(x, 1)).value_or(x); }

}  // namespace

bool is_valid(std::optional<int> ttl_days, const base::Clock& clock) {
  auto rec = record();
  return rec && valid(*rec, ttl_days, clock);
}

std::optional<std::string> get_username(const base::Clock& clock) {
  auto rec = record();
  if (!rec || !valid(*rec, std::nullopt, clock)) return std::nullopt;
  const Json* name = base::json::find(*rec, "username");
  if (!name || !name->is_string()) return std::nullopt;
  return name->get<std::string>();
}

void save(const std::string& username, long long ttl_days, const std::string& fingerprint, const base::Clock& clock) {
  Json rec = Json::object();
  rec["username"] = username;
  rec["verified_at"] = clock.wall_seconds();
  rec["ttl_days"] = ttl_days;
  if (!fingerprint.empty()) rec[FINGERPRINT_KEY] = fingerprint;
  std::lock_guard lock(session_mutex());
  write_record(rec);
}

void save(const std::string& username, long long ttl_days, const base::Clock& clock) {
  save(username, ttl_days, "", clock);
}

bool verified_with(const std::string& fingerprint) {
  if (fingerprint.empty()) return false;
  auto rec = record();
  if (!rec) return false;
  const Json* stored = base::json::find(*rec, FINGERPRINT_KEY);
  return stored && stored->is_string() && stored->get<std::string>() == fingerprint;
}

void clear() {
  std::lock_guard lock(session_mutex());
  std::error_code ignored;
  fs::remove(session_file(), ignored);
}

Info info(const base::Clock& clock) {
  auto rec = record();
  if (!rec) return {};
  const Json* stored_ttl = base::json::find(*rec, "ttl_days");
  double age = age_seconds(*rec, clock);
  double left = record_ttl(*rec) * DAY - age;
  bool expired = left <= 0;
  const Json* name = base::json::find(*rec, "username");
  Info out;
  out.status = expired ? Status::expired : Status::valid;
  out.username = name && !name->is_null() ? shown(*name) : "?";
  out.ttl_days = stored_ttl && stored_ttl->is_number() ? shown(*stored_ttl) : std::to_string(DEFAULT_TTL_DAYS);
  out.age_hours = round_tenth(age / 3600);
  out.remaining = detail::fmt_duration(std::max(left, 0.0));
  out.expires = expired ? "now" : detail::fmt_duration(left);
  return out;
}

namespace detail {

std::string fmt_duration(double seconds) {
  if (!(seconds > 0)) return "expired";
  // Whole days of any finite number fit a double; an infinite one is held to the largest.
  seconds = std::min(seconds, std::numeric_limits<double>::max());
  // Days have no upper bound: kept as a double so a huge hand-edited time-to-live cannot overflow.
  double days = std::floor(seconds / DAY);
  int hours = static_cast<int>(std::fmod(seconds, DAY) / 3600);
  int minutes = static_cast<int>(std::fmod(seconds, 3600) / 60);
  std::vector<std::string> parts;
  if (days != 0) parts.push_back(base::text::fixed(days, 0) + "d");
  if (hours != 0) parts.push_back(std::to_string(hours) + "h");
  if (minutes != 0) parts.push_back(std::to_string(minutes) + "m");
  return parts.empty() ? "<1m" : base::text::join(parts, " ");
}

}  // namespace detail

long long get_ttl() {
  auto rec = record();
  if (!rec) return DEFAULT_TTL_DAYS;
  const Json* ttl = base::json::find(*rec, "ttl_days");
  if (!ttl || !ttl->is_number()) return DEFAULT_TTL_DAYS;
  double days = ttl->get<double>();
  // A hand-edited value beyond 64 bits falls back rather than overflow.
  return std::isfinite(days) && std::fabs(days) < TTL_LIMIT ? static_cast<long long>(days) : DEFAULT_TTL_DAYS;
}

void set_ttl(long long days) {
  std::lock_guard lock(session_mutex());
  Json rec = record().value_or(Json::object());
  rec["ttl_days"] = days;
  write_record(rec);
}

}  // namespace state::session
