#include "service/credentials.h"

#include <sys/stat.h>

#include "base/env.h"
#include "base/file.h"
#include "kaggle/credentials.h"
#include "service/client_cache.h"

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

base::Json whoami(bool force_reauth) {
  auto client = get_client(force_reauth);
  return {{"username", client->get_config_value("username").value_or("")}};
}

}  // namespace service
