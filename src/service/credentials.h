// The program's own dealings with the user's Kaggle credentials.
#pragma once

#include <filesystem>
#include <string>

#include "base/json.h"

namespace service {

/// True, without touching the network or reading the file, when anything exists where
/// kaggle.json belongs or both KAGGLE_USERNAME and KAGGLE_KEY are set and not empty.
bool check_credentials();

/// Writes kaggle.json ({"username", "key"}, indent 2, ASCII with \u escapes, no final newline)
/// and makes this process use it: sets KAGGLE_USERNAME and KAGGLE_KEY and drops the cached
/// client. The file is created private (0600) before a byte is written and replaces whatever
/// was at its place, a link included, without following it; a folder created for it is
/// private (0700), an existing folder keeps its mode. Returns the file's path.
/// Throws base::OsError when the folder or file cannot be written; nothing is changed then.
std::filesystem::path save_credentials(const std::string& username, const std::string& key);

/// {"username": the signed-in user name}, through the bare door (no repeat after a refusal).
/// With `force_reauth`, signs in afresh (the full path, which verifies the credentials).
base::Json whoami(bool force_reauth = false);

}  // namespace service
