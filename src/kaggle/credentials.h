// Where the client finds the user's Kaggle credentials, in the order Kaggle's own client reads them.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kaggle/credentials_place.h"
#include "kaggle/http.h"

namespace kaggle {

inline constexpr std::string_view ENV_USERNAME = "KAGGLE_USERNAME";
inline constexpr std::string_view ENV_KEY = "KAGGLE_KEY";
inline constexpr std::string_view ENV_API_TOKEN = "KAGGLE_API_TOKEN";
inline constexpr std::string_view ENV_CONFIG_DIR = "KAGGLE_CONFIG_DIR";
inline constexpr std::string_view CREDENTIALS_FILE = "kaggle.json";
/// The longest file of credentials read (kaggle.json, an access-token file).
inline constexpr std::size_t MAX_CREDENTIALS_BYTES = 64 * 1024;
/// How Kaggle's access tokens begin: a key that begins so is a token wherever it is found.
inline constexpr std::string_view ACCESS_TOKEN_PREFIX = "KGAT_";

/// The place of kaggle.json, read afresh on every call: $KAGGLE_CONFIG_DIR/kaggle.json when the
/// variable is set and not empty (used as is: no "~" expansion, no trimming, relative stays
/// relative), else <home>/.kaggle/kaggle.json.
std::filesystem::path credentials_path();

/// The access-token files Kaggle's client reads, in its order: <home>/.kaggle/access_token, then
/// <home>/.kaggle/access_token.txt. Always below home: KAGGLE_CONFIG_DIR does not move them.
std::array<std::filesystem::path, 2> access_token_paths();

/// Every place Kaggle's client reads credentials from, whether or not a file is there: the file
/// KAGGLE_API_TOKEN may name, the access-token files, and kaggle.json at its place and at its
/// usual one when KAGGLE_CONFIG_DIR moves it. Reads nothing; never throws.
std::vector<std::filesystem::path> credential_files();

/// True when `key` is an access token: it begins with "KGAT_".
bool is_access_token(std::string_view key);

/// `token` as credentials, when it can be one: visible ASCII only, so that no line break or
/// control character can reach a request. Throws CredentialsError, "<where> does not hold an
/// access token", never quoting it.
http::Credentials token_credentials(std::string token, const std::string& where);

/// Credentials as found, and where.
struct FoundCredentials {
  http::Credentials credentials;
  /// Where they came from: the file they were read from, or the variables that hold them
  /// ("KAGGLE_API_TOKEN", "KAGGLE_KEY", "KAGGLE_USERNAME and KAGGLE_KEY").
  CredentialsPlace place;
  /// An access token of steps 1 and 2 below: when Kaggle does not take it, Kaggle's client
  /// signs in with the credentials of steps 3 and 4 instead.
  bool ahead_of_pair = false;
};

/// Finds the credentials the way Kaggle's own client does, taking the first that applies:
///  1. KAGGLE_API_TOKEN, when set and not blank, stripped: the path of a file holding the token
///     when something exists there (an empty file there skips step 2), else the token itself;
///     a value that is neither (it holds "/", or does not begin with "KGAT_") throws
///     MissingTokenFile;
///  2. <home>/.kaggle/access_token, then access_token.txt: the first that holds a token;
///  3. KAGGLE_USERNAME and KAGGLE_KEY when both are non-empty, or KAGGLE_KEY alone holding a token;
///  4. kaggle.json's "username" and "key", or its "key" alone holding a token.
/// A key that begins with "KGAT_" is a token wherever it is found. A token's user name is left
/// empty: Kaggle names the token's user, whatever user name was given beside it. Token files
/// and KAGGLE_API_TOKEN are stripped of surrounding blanks. A file of credentials others may
/// read gets a warning through `note`. Throws CredentialsError with a text that names the file
/// or variable but never quotes its content, and the place of the credentials that failed.
FoundCredentials find_credentials(const std::function<void(std::string_view)>& note);

/// Sets KAGGLE_USERNAME and KAGGLE_KEY to the pair this process saved in `file`, so that the
/// pair is in use at once (the setup does): from now on, found in the variables, that very pair
/// is placed at `file`, where the user keeps it, not in variables the user never set; so long as
/// the file holds it. What the variables held before is kept as the user's own
/// (find_users_credentials), unless it was a pair set so before.
void set_pair_variables(const std::filesystem::path& file, const http::Credentials& pair);

/// The credentials find_credentials finds (without notes) in a process started from the user's
/// environment: KAGGLE_USERNAME and KAGGLE_KEY as they were before this process set its own pair
/// in them (set_pair_variables). Throws as find_credentials does.
FoundCredentials find_users_credentials();

/// The credentials of steps 3 and 4 alone, when any may be there (both variables non-empty,
/// KAGGLE_KEY holding a token, or anything at kaggle.json's place); nothing otherwise. Throws
/// CredentialsError as find_credentials does, for a kaggle.json that cannot be read.
std::optional<FoundCredentials> find_pair_credentials(const std::function<void(std::string_view)>& note);

/// The secrets (secrets_of) of every credential present in the places of steps 1 to 4, in use
/// or not: each access-token file, KAGGLE_KEY (with or without a user name beside it) and
/// kaggle.json alike; the Basic form of a key with each user name there. What cannot be read
/// gives none. Sends nothing, never throws.
std::vector<std::string> secrets_present();

/// The secrets of the credentials in use (none for nullptr) and of every credential present:
/// what Kaggle, a proxy or a run may quote back is hidden whichever of them it quotes.
std::vector<std::string> secrets_with_present(const http::Credentials* in_use);

/// True when `text` holds an access token, or a secret of the credentials present or a piece of
/// one (the rest of a token pasted across two lines): text typed where a secret does not belong.
bool holds_secret_present(std::string_view text);

/// find_credentials' credentials alone.
http::Credentials load_credentials(const std::function<void(std::string_view)>& note);

}  // namespace kaggle
