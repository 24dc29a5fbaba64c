#include "service/client_cache.h"

#include <sys/stat.h>

#include <cstring>
#include <mutex>

#include "base/env.h"
#include "base/error.h"
#include "kaggle/credentials.h"
#include "kaggle/curl_api.h"
#include "kaggle/digest.h"
#include "kaggle/errors.h"
#include "kaggle/library.h"
#include "service/failures.h"
#include "state/identity.h"
#include "state/session.h"
#include "ui/messages.h"

namespace service {

namespace {

// Read and written together, only while client_lock is held.
std::mutex client_lock;
std::optional<CredentialsFingerprint> cached_key;
std::shared_ptr<kaggle::Client> cached_client;

kaggle::ClientOptions client_options() {
  kaggle::ClientOptions options;
  options.transport.user_agent = std::string(state::identity::APP_NAME) + "/" + std::string(state::identity::VERSION);
  options.note = [](std::string_view text) {
    while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    ui::note(text);
  };
  return options;
}

}  // namespace

std::filesystem::path kaggle_cred_path() { return kaggle::credentials_path(); }

std::string session_fingerprint(const kaggle::http::BasicAuth& credentials) {
  // Length-prefixed, so that no other split of the same bytes gives the same digest, and tagged,
  // so that it never equals a digest of the key alone.
  const std::string named = "tovrin-session:" + std::to_string(credentials.username.size()) + ":" +
                            credentials.username + credentials.key;
  try {
    return kaggle::sha256_hex(named);
  } catch (const kaggle::LibraryMissing& missing) {
    throw NetworkLibraryMissing(missing.what());
  }
}

namespace detail {

std::string hash_secret(const std::optional<std::string>& value) {
  if (!value || value->empty()) return "";
  return kaggle::sha256_hex(*value);
}

CredentialsFingerprint credentials_fingerprint() {
  CredentialsFingerprint fp;
  fp.config_dir = base::env::get(kaggle::ENV_CONFIG_DIR).value_or("");
  fp.username_digest = hash_secret(base::env::get(kaggle::ENV_USERNAME));
  fp.key_digest = hash_secret(base::env::get(kaggle::ENV_KEY));
  fp.path = kaggle_cred_path().string();
  struct stat st {};
  if (::stat(fp.path.c_str(), &st) == 0) {
    fp.mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    fp.size = static_cast<std::int64_t>(st.st_size);
  }
  return fp;
}

bool is_auth_error(const std::exception& failure) {
  const auto* carrier = dynamic_cast<const kaggle::HasHttpStatus*>(&failure);
  if (!carrier) return false;
  auto status = carrier->http_status();
  return status && (*status == 401 || *status == 403);
}

}  // namespace detail

namespace {

// The ending of a failed sign-in.
SignInRefused refused(const std::exception& failure) {
  return SignInRefused(failure.what(), kaggle_cred_path().string());
}

// Makes sure the network library can be loaded; ends the command when it cannot.
void import_kaggle_class() {
  try {
    kaggle::curl();
  } catch (const kaggle::LibraryMissing& missing) {
    throw NetworkLibraryMissing(missing.what());
  }
}

// The credentials in use, read as the client reads them, handed to `client`, with the
// fingerprint a sign-in record keeps of them.
struct InUse {
  kaggle::http::BasicAuth pair;
  std::string fingerprint;
};

InUse take_credentials(kaggle::Client& client, const kaggle::ClientOptions& options) {
  InUse in_use{kaggle::load_credentials(options.note), ""};
  in_use.fingerprint = session_fingerprint(in_use.pair);
  client.authenticate(in_use.pair);
  return in_use;
}

// The full path's credentials: missing or unreadable ones end the sign-in, and the record goes.
InUse credentials_for_full_path(kaggle::Client& client, const kaggle::ClientOptions& options) {
  try {
    return take_credentials(client, options);
  } catch (const std::exception& failure) {
    state::session::clear();
    throw refused(failure);
  }
}

// One signed request, so that a wrong key never reads as signed in. `on_failure` runs first
// when it fails. Kaggle refusing it (401/403) ends the command; failing to reach Kaggle is no
// refused login and reaches the caller as it is, instead of advising a fresh token.
void verify_with_kaggle(kaggle::Client& client, void (*on_failure)() = nullptr) {
  try {
    client.verify();
  } catch (const std::exception& failure) {
    if (on_failure) on_failure();
    if (detail::is_auth_error(failure)) throw refused(failure);
    throw;
  }
}

// Signs in afresh, uncached. Short path (a valid session.json verified with the credentials in
// use, and not forced): credentials read locally, nothing sent. Full path: credentials read,
// verified with one signed request, the user name recorded in session.json with their
// fingerprint. Called with the cache lock held.
std::shared_ptr<kaggle::Client> authenticate(bool force_reauth) {
  import_kaggle_class();
  const kaggle::ClientOptions options = client_options();
  auto client = std::make_shared<kaggle::Client>(options);
  std::optional<InUse> in_use;
  if (!force_reauth && state::session::is_valid()) {
    try {
      in_use = take_credentials(*client, options);
      // A record vouches only for the credentials it was verified with: another account's, or
      // this account's with another key, are verified afresh, as with no record at all.
      if (state::session::verified_with(in_use->fingerprint)) return client;
    } catch (const std::exception&) {
      state::session::clear();
      in_use.reset();
    }
  }
  if (!in_use) in_use = credentials_for_full_path(*client, options);
  verify_with_kaggle(*client, state::session::clear);
  remember_sign_in(client->get_config_value("username").value_or(""), state::session::get_ttl(), in_use->fingerprint);
  return client;
}

// What stands in a warning for the system's reason a record could not be written.
std::string reason_of(const base::OsError& failure) {
  if (failure.error_number() != 0) return std::strerror(failure.error_number());
  return base::first_line(failure.what());
}

}  // namespace

void remember_sign_in(const std::string& username, long long ttl_days, const std::string& fingerprint) {
  std::optional<std::filesystem::path> file;
  try {
    file = state::session::session_file();
    state::session::save(username, ttl_days, fingerprint);
  } catch (const base::OsError& failure) {
    ui::warn(file ? "Could not save the sign-in to " + file->string() + ": " + reason_of(failure)
                  : "Could not save the sign-in: " + base::first_line(failure.what()));
  }
}

void verify_credentials(const std::string& username, const std::string& key) {
  import_kaggle_class();
  kaggle::Client client(client_options());
  client.authenticate({username, key});
  verify_with_kaggle(client);
}

std::shared_ptr<kaggle::Client> get_client(bool force_reauth) {
  CredentialsFingerprint key;
  try {
    key = detail::credentials_fingerprint();
  } catch (const kaggle::LibraryMissing& missing) {
    throw NetworkLibraryMissing(missing.what());
  }
  std::lock_guard lock(client_lock);
  if (!force_reauth && cached_client && cached_key == key) return cached_client;
  auto client = authenticate(force_reauth);
  // The fingerprint taken before the sign-in: should the credentials change while it runs, the
  // next call sees a different fingerprint and signs in again instead of keeping this client.
  cached_key = key;
  cached_client = client;
  return client;
}

void reset_api_cache() {
  std::lock_guard lock(client_lock);
  cached_key.reset();
  cached_client.reset();
}

}  // namespace service
