// The sign-in cache, session.json: who last signed in to Kaggle, with which credentials, when
// that was verified and for how many days the verification is trusted. It holds no credentials
// and no token: the credentials are named by a digest only.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/clock.h"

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
/// Records a sign-in verified now with the credentials `fingerprint` names (a digest the caller
/// makes, never a secret): {"username", "verified_at", "ttl_days", "credentials_fingerprint"};
/// other keys go.
void save(const std::string& username, long long ttl_days, const std::string& fingerprint,
          const base::Clock& clock = base::system_clock());
/// The same record without "credentials_fingerprint", as records from before it were: such a
/// record names no credentials, so verified_with() never holds for it.
void save(const std::string& username, long long ttl_days = DEFAULT_TTL_DAYS,
          const base::Clock& clock = base::system_clock());
/// True when the record was verified with the credentials `fingerprint` names: it holds that
/// same non-empty "credentials_fingerprint". Says nothing of the record's age.
bool verified_with(const std::string& fingerprint);
/// Deletes the record; a failure to delete is ignored.
void clear();
/// How the record stands: none, past its time-to-live, or in force.
enum class Status { none, expired, valid };

/// The record in words. With no record only `status` is set.
struct Info {
  Status status = Status::none;
  std::string username;  ///< as stored ("?" when missing); a hand-edited non-text value as Python shows it
  std::string ttl_days;  ///< the record's time-to-live as stored and shown, else the default
  double age_hours = 0;  ///< to a tenth
  std::string remaining;
  std::string expires;

  bool operator==(const Info&) const = default;
};

/// The record in words.
Info info(const base::Clock& clock = base::system_clock());
/// The time-to-live in force: the record's "ttl_days", or the default.
long long get_ttl();
/// Sets "ttl_days" in the record (keeping its other keys), creating a record of that key alone
/// when there is none.
void set_ttl(long long days);

/// session.json in the configuration directory, resolved afresh.
fs::path session_file();

namespace detail {

/// "3d 4h 5m" style text of a positive duration, "<1m" under a minute, "expired" for 0 or less.
std::string fmt_duration(double seconds);

}  // namespace detail

}  // namespace state::session
