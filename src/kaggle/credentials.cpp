#include "kaggle/credentials.h"

#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <utility>

#include "base/env.h"
#include "base/file.h"
#include "base/json.h"
#include "base/text.h"
#include "kaggle/errors.h"
#include "kaggle/secret_text.h"

namespace kaggle {

namespace fs = std::filesystem;

fs::path credentials_path() {
  auto dir = base::env::get(ENV_CONFIG_DIR);
  if (dir && !dir->empty()) return fs::path(*dir) / CREDENTIALS_FILE;
  return base::env::home() / ".kaggle" / CREDENTIALS_FILE;
}

std::array<fs::path, 2> access_token_paths() {
  const fs::path folder = base::env::home() / ".kaggle";
  return {folder / "access_token", folder / "access_token.txt"};
}

std::vector<fs::path> credential_files() {
  std::vector<fs::path> files;
  try {
    if (auto variable = base::env::get(ENV_API_TOKEN)) {
      std::string value = base::text::strip(*variable);
      if (!value.empty()) files.emplace_back(std::move(value));
    }
    for (const fs::path& path : access_token_paths()) files.push_back(path);
    files.push_back(credentials_path());
    files.push_back(base::env::home() / ".kaggle" / CREDENTIALS_FILE);
  } catch (const std::exception&) {
    // No home folder: the places named so far are all there are.
  }
  return files;
}

bool is_access_token(std::string_view key) { return base::text::starts_with(key, ACCESS_TOKEN_PREFIX); }

http::Credentials token_credentials(std::string token, const std::string& where) {
  // A token goes into a request header as it is, where a line break would start another header.
  for (unsigned char c : token) {
    if (c <= 0x20 || c >= 0x7f) throw CredentialsError(where + " does not hold an access token");
  }
  return {.username = "", .key = "", .token = std::move(token)};
}

namespace {

using Note = std::function<void(std::string_view)>;

// KAGGLE_USERNAME and KAGGLE_KEY as they are.
struct Variables {
  std::optional<std::string> user, key;
};

Variables pair_variables() { return {base::env::get(ENV_USERNAME), base::env::get(ENV_KEY)}; }

// The pair this process put in the variables, the file it saved it in, and what the variables
// held before: the user's own.
struct SetPair {
  http::Credentials pair;
  fs::path file;
  Variables users;
};
std::mutex set_pair_lock;
std::optional<SetPair> set_pair;

// True while the variables hold the pair this process set, saved where kaggle.json is read;
// any other values are the user's. Called under set_pair_lock.
bool holds_set_pair(const Variables& now) {
  if (!set_pair || now.user != set_pair->pair.username || now.key != set_pair->pair.key) return false;
  try {
    return set_pair->file == credentials_path();
  } catch (const std::exception&) {
    return false;
  }
}

// True when `file` holds the pair `user` and `key`, as kaggle.json holds one.
bool file_holds_pair(const fs::path& file, const std::string& user, const std::string& key) {
  try {
    const std::optional<std::string> bytes =
        base::file::read_small_if_exists(file, {.max_bytes = MAX_CREDENTIALS_BYTES});
    const base::Json doc = bytes ? base::json::parse(*bytes) : base::Json();
    return doc.is_object() && doc.value("username", base::Json()) == user && doc.value("key", base::Json()) == key;
  } catch (const std::exception&) {
    return false;
  }
}

// Where the pair found in the variables lies: the file this process saved it in while that file
// still holds it, else the variables.
CredentialsPlace variables_place(const std::string& user, const std::string& key) {
  std::optional<fs::path> saved;
  {
    std::lock_guard lock(set_pair_lock);
    if (set_pair && set_pair->pair.username == user && set_pair->pair.key == key) saved = set_pair->file;
  }
  if (saved && file_holds_pair(*saved, user, key)) return CredentialsPlace::file(saved->string());
  std::string names;
  names.reserve(ENV_USERNAME.size() + ENV_KEY.size() + 5);
  names.append(ENV_USERNAME).append(" and ").append(ENV_KEY);
  return {CredentialsPlace::Kind::PairVariables, std::move(names)};
}

// A path as a message names it: the file KAGGLE_API_TOKEN names may bear a token's name, which
// no message shows.
std::string shown_path(const fs::path& path) { return hide_secrets(path.string()); }

// The file's bytes, or nothing when nothing is there. Kaggle's files are often links into a
// dotfiles folder: followed, but they must lead to a small regular file, so a FIFO or a device
// cannot hold or flood the sign-in.
std::optional<std::string> read_capped(const fs::path& path) {
  try {
    return base::file::read_small_if_exists(path, {.max_bytes = MAX_CREDENTIALS_BYTES});
  } catch (const std::exception& e) {
    throw CredentialsError(hide_secrets(e.what()), CredentialsPlace::file(shown_path(path)));
  }
}

bool entry_exists(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

void warn_if_others_read(const fs::path& path, const char* what, const Note& note) {
  struct stat st {};
  if (note && ::stat(path.c_str(), &st) == 0 && (st.st_mode & 077) != 0) {
    note(std::string("Warning: Your Kaggle ") + what + " is readable by other users on this system! To fix this, you "
         "can run 'chmod 600 " + shown_path(path) + "'\n");
  }
}

// `token` as credentials found at `place`.
http::Credentials token_at(std::string token, const std::string& where, const CredentialsPlace& place) {
  try {
    return token_credentials(std::move(token), where);
  } catch (const CredentialsError& e) {
    throw CredentialsError(e.what(), place);
  }
}

// The token a file holds, stripped; nothing when the file is missing or blank.
std::optional<FoundCredentials> token_file(const fs::path& path, const Note& note) {
  auto bytes = read_capped(path);
  if (!bytes) return std::nullopt;
  std::string token = base::text::strip(*bytes);
  if (token.empty()) return std::nullopt;
  CredentialsPlace place = CredentialsPlace::file(shown_path(path));
  FoundCredentials found{token_at(std::move(token), place.name, place), place, true};
  warn_if_others_read(path, "access token", note);
  return found;
}

// Steps 1 and 2: the access token, when there is one. A file named by KAGGLE_API_TOKEN ends
// the search for a token even when it holds none, as in Kaggle's client. A value that names
// no file and cannot be a token is a path with a slip in it: sent as a token, Kaggle would
// only see a path.
std::optional<FoundCredentials> access_token(const Note& note) {
  auto variable = base::env::get(ENV_API_TOKEN);
  std::string value = variable ? base::text::strip(*variable) : "";
  if (!value.empty()) {
    struct stat st {};
    if (::stat(value.c_str(), &st) == 0) return token_file(value, note);
    if (value.find('/') != std::string::npos || !is_access_token(value)) throw MissingTokenFile();
    const CredentialsPlace place{CredentialsPlace::Kind::TokenVariable, std::string(ENV_API_TOKEN)};
    return FoundCredentials{token_at(std::move(value), place.name, place), place, true};
  }
  for (const fs::path& path : access_token_paths()) {
    if (auto found = token_file(path, note)) return found;
  }
  return std::nullopt;
}

std::string member_text(const base::Json& doc, const char* key, const fs::path& path) {
  auto it = doc.find(key);
  if (it == doc.end() || !it->is_string() || it->get<std::string>().empty()) {
    throw CredentialsError(path.string() + " has no \"" + key + "\" text");
  }
  return it->get<std::string>();
}

// Step 4: kaggle.json.
FoundCredentials credentials_file(const Note& note) {
  fs::path path = credentials_path();
  std::optional<std::string> bytes = read_capped(path);
  if (!bytes) {
    throw CredentialsError("Could not find " + std::string(CREDENTIALS_FILE) + ". Make sure it's located in " +
                           path.parent_path().string() + ". Or use the environment variables " +
                           std::string(ENV_USERNAME) + " and " + std::string(ENV_KEY) + ". Or put an access token in " +
                           std::string(ENV_API_TOKEN) + " or " + access_token_paths()[0].string() + ".");
  }
  base::Json doc;
  try {
    doc = base::json::parse(*bytes);
  } catch (const std::exception&) {
    // The parser's own message may quote the text around the error, which can be the key.
    doc = nullptr;
  }
  if (!doc.is_object()) throw CredentialsError(path.string() + " is not a JSON object with \"username\" and \"key\"");

  warn_if_others_read(path, "API key", note);
  std::string key = member_text(doc, "key", path);
  const CredentialsPlace place = CredentialsPlace::file(path.string());
  if (is_access_token(key)) return {token_at(base::text::strip(key), path.string(), place), place};
  return {{.username = member_text(doc, "username", path), .key = std::move(key)}, place};
}

// Steps 3 and 4, with the variables holding `variables`.
FoundCredentials pair_credentials(const Note& note, const Variables& variables) {
  const auto& [user, key] = variables;
  if (key && is_access_token(*key)) {
    const CredentialsPlace place{CredentialsPlace::Kind::TokenVariable, std::string(ENV_KEY)};
    return {token_at(base::text::strip(*key), place.name, place), place};
  }
  if (user && key && !user->empty() && !key->empty()) {
    return {{.username = *user, .key = *key}, variables_place(*user, *key)};
  }
  return credentials_file(note);
}

FoundCredentials pair_credentials(const Note& note) { return pair_credentials(note, pair_variables()); }

bool pair_may_be_there() {
  auto user = base::env::get(ENV_USERNAME);
  auto key = base::env::get(ENV_KEY);
  if (key && is_access_token(*key)) return true;
  return (user && key && !user->empty() && !key->empty()) || entry_exists(credentials_path());
}

}  // namespace

void set_pair_variables(const fs::path& file, const http::Credentials& pair) {
  std::lock_guard lock(set_pair_lock);
  const Variables before = pair_variables();
  // A pair set by an earlier setup is this process's, never the user's.
  Variables users = holds_set_pair(before) ? set_pair->users : before;
  base::env::set(ENV_USERNAME, pair.username);
  base::env::set(ENV_KEY, pair.key);
  set_pair = SetPair{pair, file, std::move(users)};
}

FoundCredentials find_users_credentials() {
  if (auto token = access_token({})) return std::move(*token);
  Variables users = pair_variables();
  {
    std::lock_guard lock(set_pair_lock);
    if (holds_set_pair(users)) users = set_pair->users;
  }
  return pair_credentials({}, users);
}

FoundCredentials find_credentials(const Note& note) {
  if (auto token = access_token(note)) return std::move(*token);
  return pair_credentials(note);
}

std::optional<FoundCredentials> find_pair_credentials(const Note& note) {
  if (!pair_may_be_there()) return std::nullopt;
  return pair_credentials(note);
}

http::Credentials load_credentials(const Note& note) { return find_credentials(note).credentials; }

std::vector<std::string> secrets_present() {
  std::vector<std::string> secrets;
  auto add = [&](const http::Credentials& credentials) {
    for (std::string& secret : secrets_of(credentials)) {
      if (std::ranges::find(secrets, secret) == secrets.end()) secrets.push_back(std::move(secret));
    }
  };
  // Every place is read, not only the first that gives credentials: those not in use are the
  // user's all the same, and Kaggle or a proxy may quote them back.
  auto take = [&](auto find) {
    try {
      if (std::optional<FoundCredentials> found = find()) add(found->credentials);
    } catch (const std::exception&) {
      // Credentials that cannot be read give nothing to look for.
    }
  };
  take([] { return access_token({}); });
  for (const fs::path& path : access_token_paths()) take([&] { return token_file(path, {}); });
  std::optional<http::Credentials> file;
  take([&]() -> std::optional<FoundCredentials> {
    if (!entry_exists(credentials_path())) return std::nullopt;
    FoundCredentials found = credentials_file({});
    file = found.credentials;
    return found;
  });
  const auto& [user, key] = pair_variables();
  if (key && !base::text::strip(*key).empty()) {
    if (is_access_token(*key)) {
      add({.token = base::text::strip(*key)});
    } else {
      // The key alone, and its Basic form with whichever user name is there.
      add({.username = user ? *user : std::string(), .key = *key});
      if (file && !file->is_token() && (!user || *user != file->username)) add({.username = file->username, .key = *key});
    }
  }
  if (file && !file->is_token() && user && !user->empty() && *user != file->username) {
    add({.username = *user, .key = file->key});
  }
  return secrets;
}

std::vector<std::string> secrets_with_present(const http::Credentials* in_use) {
  std::vector<std::string> secrets = in_use ? secrets_of(*in_use) : std::vector<std::string>{};
  for (std::string& secret : secrets_present()) {
    if (std::ranges::find(secrets, secret) == secrets.end()) secrets.push_back(std::move(secret));
  }
  return secrets;
}

bool holds_secret_present(std::string_view text) {
  const std::vector<std::string> secrets = secrets_present();
  return holds_secret(text, secrets) || holds_secret_piece(text, secrets);
}

}  // namespace kaggle
