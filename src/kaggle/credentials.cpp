#include "kaggle/credentials.h"

#include <sys/stat.h>

#include "base/env.h"
#include "base/file.h"
#include "base/json.h"
#include "kaggle/errors.h"

namespace kaggle {

namespace fs = std::filesystem;

fs::path credentials_path() {
  auto dir = base::env::get(ENV_CONFIG_DIR);
  if (dir && !dir->empty()) return fs::path(*dir) / CREDENTIALS_FILE;
  return base::env::home() / ".kaggle" / CREDENTIALS_FILE;
}

namespace {

constexpr std::size_t MAX_CREDENTIALS_BYTES = 64 * 1024;

std::string member_text(const base::Json& doc, const char* key, const fs::path& path) {
  auto it = doc.find(key);
  if (it == doc.end() || !it->is_string() || it->get<std::string>().empty()) {
    throw CredentialsError(path.string() + " has no \"" + key + "\" text");
  }
  return it->get<std::string>();
}

}  // namespace

http::BasicAuth load_credentials(const std::function<void(std::string_view)>& note) {
  auto user = base::env::get(ENV_USERNAME);
  auto key = base::env::get(ENV_KEY);
  if (user && key && !user->empty() && !key->empty()) return {*user, *key};

  fs::path path = credentials_path();
  std::optional<std::string> bytes;
  try {
    // Kaggle's file is often a link into a dotfiles folder: followed, but it must lead to a
    // small regular file, so a FIFO or a device cannot hold or flood the sign-in.
    bytes = base::file::read_small_if_exists(path, {.max_bytes = MAX_CREDENTIALS_BYTES});
  } catch (const std::exception& e) {
    throw CredentialsError(std::string("Could not read ") + e.what());
  }
  if (!bytes) {
    throw CredentialsError("Could not find " + std::string(CREDENTIALS_FILE) + ". Make sure it's located in " +
                           path.parent_path().string() + ". Or use the environment variables " +
                           std::string(ENV_USERNAME) + " and " + std::string(ENV_KEY) + ".");
  }
  base::Json doc;
  try {
    doc = base::json::parse(*bytes);
  } catch (const std::exception&) {
    // The parser's own message may quote the text around the error, which can be the key.
    doc = nullptr;
  }
  if (!doc.is_object()) throw CredentialsError(path.string() + " is not a JSON object with \"username\" and \"key\"");

  struct stat st {};
  if (note && ::stat(path.c_str(), &st) == 0 && (st.st_mode & 077) != 0) {
    note("Warning: Your Kaggle API key is readable by other users on this system! To fix this, you can run "
         "'chmod 600 " + path.string() + "'\n");
  }
  return {member_text(doc, "username", path), member_text(doc, "key", path)};
}

}  // namespace kaggle
