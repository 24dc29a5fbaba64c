// The sign-in cache, session.json: who last signed in to Kaggle, when that was verified and for
// how many days the verification is trusted. It holds no credentials and no token.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/clock.h"
#include "base/json.h"

namespace state::session {

namespace fs = std::filesystem;

/// Days a verified sign-in is trusted when no other time-to-live is given or recorded.
inline constexpr int DEFAULT_TTL_DAYS = 7;

/// Every reader below treats a record whose "ttl_days" or "verified_at" is a number beyond
/// any we write (not finite, or beyond 64 bits for days) as no record.
///
/// True when a record exists and its age is below the time-to-live: `ttl_days` when given and
/// not 0, else the record's "ttl_days", else the default.
bool is_valid(std::optional<int> ttl_days = std::nullopt, const base::Clock& clock = base::system_clock());
/// The recorded user name while the record is valid, else nothing.
std::optional<std::string> get_username(const base::Clock& clock = base::system_clock());
/// Records a verified sign-in now: {"username", "verified_at", "ttl_days"}; other keys go.
void save(const std::string& username, long long ttl_days = DEFAULT_TTL_DAYS,
          const base::Clock& clock = base::system_clock());
/// Deletes the record; a failure to delete is ignored.
void clear();
/// The record in words, in this key order: "status" ("none" alone, "expired" or "valid"),
/// "username" ("?" when missing), "ttl_days", "age_hours" (to a tenth), "remaining", "expires".
base::Json info(const base::Clock& clock = base::system_clock());
/// The time-to-live in force: the record's "ttl_days", or the default.
long long get_ttl();
/// Sets "ttl_days" in the record (keeping its other keys), creating a record of that key alone
/// when there is none.
void set_ttl(long long days);

namespace detail {

/// session.json in the configuration directory.
fs::path session_file();

/// "3d 4h 5m" style text of a positive duration, "<1m" under a minute, "expired" for 0 or less.
std::string fmt_duration(double seconds);

}  // namespace detail

}  // namespace state::session
