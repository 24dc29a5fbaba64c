#include "service/client_cache.h"

#include <sys/stat.h>

#include <mutex>

#include "base/env.h"
#include "base/exit.h"
#include "kaggle/credentials.h"
#include "kaggle/curl_api.h"
#include "kaggle/digest.h"
#include "kaggle/errors.h"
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

std::string library_failure_message(const kaggle::LibraryMissing& failure) {
  return "❌  Could not import the Kaggle API class.\n    Install the library it needs, e.g. `sudo apt install "
         "libcurl4 libssl3` (" +
         std::string(failure.what()) +
         ").\n    If it is installed outside the system folders, add its folder to LD_LIBRARY_PATH first.";
}

}  // namespace detail

namespace {

// The four-line message that ends a failed sign-in.
std::string auth_failure_message(std::string_view failure_text) {
  return "❌  Kaggle auth failed: " + std::string(failure_text) + "\n    Credentials file: " +
         kaggle_cred_path().string() + "\n    Get a fresh token at: " + std::string(ACCOUNT_PAGE) +
         " → API → Create New Token\n    Then run: " + std::string(state::identity::CLI_COMMAND) + " auth --setup";
}

// Makes sure the network library can be loaded; ends the command with the library failure
// message when it cannot.
void import_kaggle_class() {
  try {
    kaggle::curl();
  } catch (const kaggle::LibraryMissing& missing) {
    throw base::ProcessExit(detail::library_failure_message(missing));
  }
}

// Signs in afresh, uncached. Short path (a valid session.json and not forced): credentials
// read locally, nothing sent. Full path: credentials read, verified with one signed request,
// the user name recorded in session.json. Called with the cache lock held.
std::shared_ptr<kaggle::Client> authenticate(bool force_reauth) {
  import_kaggle_class();
  auto client = std::make_shared<kaggle::Client>(client_options());
  if (!force_reauth && state::session::is_valid()) {
    try {
      client->authenticate();
      return client;
    } catch (const std::exception&) {
      state::session::clear();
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
      if (detail::is_auth_error(failure)) throw;
      unreachable = std::current_exception();
    }
    if (!unreachable) {
      auto username = client->get_config_value("username").value_or("");
      long long ttl = state::session::get_ttl();
      state::session::save(username, ttl);
      return client;
    }
  } catch (const std::exception& failure) {
    state::session::clear();
    throw base::ProcessExit(auth_failure_message(failure.what()));
  }
  state::session::clear();
  std::rethrow_exception(unreachable);
}

}  // namespace

void verify_credentials(const std::string& username, const std::string& key) {
  import_kaggle_class();
  kaggle::Client client(client_options());
  client.authenticate({username, key});
  try {
    client.verify();
  } catch (const std::exception& failure) {
    if (detail::is_auth_error(failure)) throw base::ProcessExit(auth_failure_message(failure.what()));
    throw;
  }
}

std::shared_ptr<kaggle::Client> get_client(bool force_reauth) {
  CredentialsFingerprint key;
  try {
    key = detail::credentials_fingerprint();
  } catch (const kaggle::LibraryMissing& missing) {
    throw base::ProcessExit(detail::library_failure_message(missing));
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
