#include "base/iso_time.h"

#include <chrono>

#include "base/text.h"

namespace base {

namespace {

// Reads `count` ASCII digits at `at` and moves past them.
std::optional<int> number(std::string_view s, size_t& at, size_t count) {
  if (at + count > s.size()) return std::nullopt;
  int value = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    value = value * 10 + (s[i] - '0');
  }
  at += count;
  return value;
}

bool take(std::string_view s, size_t& at, std::string_view any_of) {
  if (at >= s.size() || any_of.find(s[at]) == std::string_view::npos) return false;
  ++at;
  return true;
}

bool valid_date(int year, int month, int day) {
  if (year < 1) return false;
  return std::chrono::year_month_day(std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                                     std::chrono::day(static_cast<unsigned>(day)))
      .ok();
}

// The time after the date's separator: "HH:MM[:SS[.fraction]]".
bool read_time(std::string_view s, size_t& at, IsoTime& t) {
  auto hour = number(s, at, 2);
  if (!hour || !take(s, at, ":")) return false;
  auto minute = number(s, at, 2);
  if (!minute) return false;
  t.has_time = true;
  t.hour = *hour;
  t.minute = *minute;
  if (!take(s, at, ":")) return true;
  auto second = number(s, at, 2);
  if (!second) return false;
  t.second = *second;
  if (!take(s, at, ".,")) return true;
  size_t start = at;
  int digits = 0;
  for (; at < s.size() && s[at] >= '0' && s[at] <= '9'; ++at, ++digits) {
    if (digits < 9) t.nanosecond = t.nanosecond * 10 + (s[at] - '0');
  }
  for (; digits < 9; ++digits) t.nanosecond *= 10;
  return at > start;
}

// What follows the date and time: nothing, "Z"/"z", or "±HH", "±HHMM", "±HH:MM".
bool read_zone(std::string_view s, size_t& at, IsoTime& t) {
  if (at == s.size()) return true;
  if (take(s, at, "Zz")) {
    t.zone = IsoTime::Zone::Z;
    return at == s.size();
  }
  if (at >= s.size() || (s[at] != '+' && s[at] != '-')) return false;
  t.offset_sign = s[at++];
  auto hours = number(s, at, 2);
  if (!hours) return false;
  int minutes = 0;
  if (at < s.size()) {
    take(s, at, ":");
    auto m = number(s, at, 2);
    if (!m) return false;
    minutes = *m;
  }
  if (*hours > 23 || minutes > 59 || at != s.size()) return false;
  t.zone = IsoTime::Zone::Offset;
  t.offset_minutes = *hours * 60 + minutes;
  return true;
}

// `n` (not negative) in at least `width` digits.
std::string padded(int n, size_t width) {
  std::string digits = std::to_string(n);
  return digits.size() < width ? std::string(width - digits.size(), '0') + digits : digits;
}

}  // namespace

std::optional<IsoTime> iso8601(std::string_view text) {
  const std::string s = text::strip(text);
  IsoTime t;
  size_t at = 0;
  auto year = number(s, at, 4);
  if (!year || !take(s, at, "-")) return std::nullopt;
  auto month = number(s, at, 2);
  if (!month || !take(s, at, "-")) return std::nullopt;
  auto day = number(s, at, 2);
  if (!day) return std::nullopt;
  t.year = *year;
  t.month = *month;
  t.day = *day;
  if (take(s, at, "Tt ") && !read_time(s, at, t)) return std::nullopt;
  if (!read_zone(s, at, t)) return std::nullopt;
  if (!valid_date(t.year, t.month, t.day) || t.hour > 23 || t.minute > 59 || t.second > 59) return std::nullopt;
  return t;
}

double epoch_seconds(const IsoTime& t) {
  using namespace std::chrono;
  auto date = sys_days(year_month_day(year(t.year), month(static_cast<unsigned>(t.month)),
                                      day(static_cast<unsigned>(t.day))));
  double seconds = static_cast<double>(date.time_since_epoch().count()) * 86400.0 + t.hour * 3600.0 +
                   t.minute * 60.0 + t.second + t.nanosecond / 1e9;
  if (t.zone == IsoTime::Zone::Offset) {
    double offset = t.offset_minutes * 60.0;
    seconds += t.offset_sign == '+' ? -offset : offset;
  }
  return seconds;
}

std::string isoformat(const IsoTime& t, char sep) {
  std::string out = padded(t.year, 4);
  out.append("-").append(padded(t.month, 2)).append("-").append(padded(t.day, 2));
  out.push_back(sep);
  out.append(padded(t.hour, 2)).append(":").append(padded(t.minute, 2)).append(":").append(padded(t.second, 2));
  if (int micros = t.nanosecond / 1000; micros != 0) out.append(".").append(padded(micros, 6));
  if (t.zone == IsoTime::Zone::Z) out.append("+00:00");
  if (t.zone == IsoTime::Zone::Offset) {
    out.push_back(t.offset_sign);
    out.append(padded(t.offset_minutes / 60, 2)).append(":").append(padded(t.offset_minutes % 60, 2));
  }
  return out;
}

}  // namespace base
