#include "service/client_cache.h"

#include <sys/stat.h>

#include <mutex>

#include "base/env.h"
#include "kaggle/credentials.h"
#include "kaggle/curl_api.h"
#include "kaggle/digest.h"
#include "kaggle/errors.h"
#include "kaggle/library.h"
#include "service/failures.h"
#include "state/identity.h"
#include "state/session.h"
#include "ui/messages.h"

namespace api {

namespace {

// Read and written together, only while _api_lock is held.
std::mutex _api_lock;
std::optional<CredentialsFingerprint> _api_cache_key;
std::shared_ptr<kaggle::Client> _api_cache_value;

kaggle::ClientOptions client_options() {
  kaggle::ClientOptions options;
  options.transport.user_agent = std::string(identity::APP_NAME) + "/" + std::string(identity::VERSION);
  options.note = [](std::string_view text) {
    while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    ui::note(text);
  };
  return options;
}

service::SignInRefused refused(const std::exception& failure) {
  return service::SignInRefused(failure.what(), _kaggle_cred_path().string());
}

}  // namespace

std::string _hash_secret(const std::optional<std::string>& value) {
  if (!value || value->empty()) return "";
  return kaggle::sha256_hex(*value);
}

std::filesystem::path _kaggle_cred_path() { return kaggle::credentials_path(); }

CredentialsFingerprint _credentials_fingerprint() {
  CredentialsFingerprint fp;
  fp.config_dir = base::env::get(kaggle::ENV_CONFIG_DIR).value_or("");
  fp.username_digest = _hash_secret(base::env::get(kaggle::ENV_USERNAME));
  fp.key_digest = _hash_secret(base::env::get(kaggle::ENV_KEY));
  fp.path = _kaggle_cred_path().string();
  struct stat st {};
  if (::stat(fp.path.c_str(), &st) == 0) {
    fp.mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    fp.size = static_cast<std::int64_t>(st.st_size);
  }
  return fp;
}

bool _is_auth_error(const std::exception& failure) {
  const auto* carrier = dynamic_cast<const kaggle::HasHttpStatus*>(&failure);
  if (!carrier) return false;
  auto status = carrier->http_status();
  return status && (*status == 401 || *status == 403);
}

StdoutGuard _sdk_off_stdout() { return {}; }

void _import_kaggle_class() {
  try {
    kaggle::curl();
  } catch (const kaggle::LibraryMissing& missing) {
    throw service::NetworkLibraryMissing(missing.what());
  }
}

std::shared_ptr<kaggle::Client> _authenticate(bool force_reauth) {
  _import_kaggle_class();
  auto client = std::make_shared<kaggle::Client>(client_options());
  if (!force_reauth && session::is_valid()) {
    try {
      client->authenticate();
      return client;
    } catch (const std::exception&) {
      session::clear();
    }
  }
  // A failure to reach Kaggle while verifying is not a refused login: it reaches the caller as
  // it is, instead of advising a fresh token.
  std::exception_ptr unreachable;
  try {
    client->authenticate();
    try {
      client->verify();  // one signed request, so that a wrong key never reads as signed in
    } catch (const std::exception& failure) {
      if (_is_auth_error(failure)) throw;
      unreachable = std::current_exception();
    }
    if (!unreachable) {
      auto username = client->get_config_value("username").value_or("");
      long long ttl = session::get_ttl();
      session::save(username, ttl);
      return client;
    }
  } catch (const std::exception& failure) {
    session::clear();
    throw refused(failure);
  }
  session::clear();
  std::rethrow_exception(unreachable);
}

void _verify_credentials(const std::string& username, const std::string& key) {
  _import_kaggle_class();
  kaggle::Client client(client_options());
  client.authenticate({username, key});
  try {
    client.verify();
  } catch (const std::exception& failure) {
    if (_is_auth_error(failure)) throw refused(failure);
    throw;
  }
}

std::shared_ptr<kaggle::Client> _get_api(bool force_reauth) {
  CredentialsFingerprint key;
  try {
    key = _credentials_fingerprint();
  } catch (const kaggle::LibraryMissing& missing) {
    throw service::NetworkLibraryMissing(missing.what());
  }
  std::lock_guard lock(_api_lock);
  if (!force_reauth && _api_cache_value && _api_cache_key == key) return _api_cache_value;
  auto client = _authenticate(force_reauth);
  // The fingerprint taken before the sign-in: should the credentials change while it runs, the
  // next call sees a different fingerprint and signs in again instead of keeping this client.
  _api_cache_key = key;
  _api_cache_value = client;
  return client;
}

void reset_api_cache() {
  std::lock_guard lock(_api_lock);
  _api_cache_key.reset();
  _api_cache_value.reset();
}

}  // namespace api
