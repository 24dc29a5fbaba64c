#include "service/credentials.h"

#include <sys/stat.h>

#include "base/env.h"
#include "base/file.h"
#include "base/json.h"
#include "kaggle/credentials.h"
#include "service/client_cache.h"
#include "service/failures.h"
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

bool session_counts() {
  if (!check_credentials()) return true;
  try {
    return state::session::verified_with(session_fingerprint(kaggle::load_credentials({})));
  } catch (const std::exception&) {
    return false;  // credentials that cannot be read match no record
  } catch (const NoClient&) {
    return false;  // nor can they without the digest library
  }
}

std::optional<std::string> session_username() {
  auto name = state::session::get_username();
  if (!name || !session_counts()) return std::nullopt;
  return name;
}

bool session_is_valid() { return state::session::is_valid() && session_counts(); }

Account whoami(bool force_reauth) {
  auto client = get_client(force_reauth);
  return {client->get_config_value("username").value_or("")};
}

SignIn sign_in(const std::string& username, const std::string& key, long long ttl_days, const CredentialsSaved& saved) {
  // Taken first: nothing is saved when the digest cannot be made.
  const std::string fingerprint = session_fingerprint({username, key});
  // Checked before it replaces working credentials, so a typo never lands on disk.
  verify_credentials(username, key);
  const std::filesystem::path file = save_credentials(username, key);
  if (saved) saved(file);
  remember_sign_in(username, ttl_days, fingerprint);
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
