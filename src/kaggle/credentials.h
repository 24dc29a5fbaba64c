// Where the client finds the user's Kaggle credentials.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "kaggle/http.h"

namespace kaggle {

inline constexpr std::string_view ENV_USERNAME = "KAGGLE_USERNAME";
inline constexpr std::string_view ENV_KEY = "KAGGLE_KEY";
inline constexpr std::string_view ENV_CONFIG_DIR = "KAGGLE_CONFIG_DIR";
inline constexpr std::string_view CREDENTIALS_FILE = "kaggle.json";

/// The place of kaggle.json, read afresh on every call: $KAGGLE_CONFIG_DIR/kaggle.json when the
/// variable is set and not empty (used as is: no "~" expansion, no trimming, relative stays
/// relative), else <home>/.kaggle/kaggle.json.
std::filesystem::path credentials_path();

/// Reads the credentials the way Kaggle's own client does: KAGGLE_USERNAME and KAGGLE_KEY when
/// both are non-empty, else the "username" and "key" of kaggle.json. A kaggle.json that others
/// may read gets a warning through `note`. Throws CredentialsError with a text that names the
/// file but never quotes its content.
http::BasicAuth load_credentials(const std::function<void(std::string_view)>& note);

}  // namespace kaggle
