#include "service/credentials.h"

#include <sys/stat.h>

#include "base/env.h"
#include "base/file.h"
#include "base/json.h"
#include "kaggle/credentials.h"
#include "service/client_cache.h"
#include "state/session.h"

namespace service {

bool check_credentials() {
  auto path = kaggle_cred_path();
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) return true;
  auto user = base::env::get(kaggle::ENV_USERNAME);
  auto key = base::env::get(kaggle::ENV_KEY);
  return user && key && !user->empty() && !key->empty();
}

std::filesystem::path save_credentials(const std::string& username, const std::string& key) {
  auto path = kaggle_cred_path();
  auto folder = path.parent_path();
  if (!folder.empty()) {
    base::file::make_dirs(folder, 0700);
    // A folder holding a secret is owner-only, even one that was there before; a folder whose
    // mode cannot be changed still takes the file.
    ::chmod(folder.c_str(), 0700);
  }
  base::Json doc = base::Json::object();
  doc["username"] = username;
  doc["key"] = key;
  base::file::write_atomic(path, base::json::pretty(doc), {.new_mode = 0600, .keep_mode = false});
  base::env::set(kaggle::ENV_USERNAME, username);
  base::env::set(kaggle::ENV_KEY, key);
  reset_api_cache();
  return path;
}

Account whoami(bool force_reauth) {
  auto client = get_client(force_reauth);
  return {client->get_config_value("username").value_or("")};
}

SignIn sign_in(const std::string& username, const std::string& key, long long ttl_days, const CredentialsSaved& saved) {
  // Checked before it replaces working credentials, so a typo never lands on disk.
  verify_credentials(username, key);
  const std::filesystem::path file = save_credentials(username, key);
  if (saved) saved(file);
  state::session::save(username, ttl_days);
  return {username, ttl_days};
}

SignIn sign_in_again() {
  // The forced sign-in records the session itself.
  Account account = whoami(true);
  return {account.username, state::session::get_ttl()};
}

void sign_out() {
  state::session::clear();
  reset_api_cache();
}

void set_session_ttl(long long days) { state::session::set_ttl(days); }

}  // namespace service
