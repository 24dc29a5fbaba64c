// Who the program is and where it keeps its per-user files.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "build_version.h"

namespace state::identity {

namespace fs = std::filesystem;

inline constexpr std::string_view APP_NAME = "tovrin";
inline constexpr std::string_view CLI_COMMAND = "tovrin";
inline constexpr std::string_view CONFIG_DIR_NAME = "tovrin";
inline constexpr std::string_view VERSION = TOVRIN_VERSION;

/// The wordmark: six rows joined by line feeds, no final line feed, each row 48 columns.
extern const std::string BANNER_ART;

extern const std::string PROGRESS_FILE;         ///< "_tovrin_progress.json"
extern const std::string TRACKER_MARKER;        ///< "# ── tovrin cell tracker"
extern const std::string TRACKER_READY_PREFIX;  ///< "[tovrin] cell tracker ready"
extern const std::string TRACKER_TAG;           ///< "tovrin-injected"
extern const std::vector<std::string> LEGACY_TRACKER_MARKERS;

struct LegacyIdentity {
  std::string name;
  std::optional<std::string> author;
};
/// Former releases, newest first.
extern const std::vector<LegacyIdentity> LEGACY_IDENTITIES;

inline constexpr std::string_view ENV_CONFIG_DIR = "TOVRIN_CONFIG_DIR";
inline constexpr std::string_view ENV_DATA_DIR = "TOVRIN_DATA_DIR";

/// Which directory convention applies; a seam so every row of the table is testable here.
/// `Fallback` stands for a system without a known convention: the home-folder fallback
/// (`~/.config/<name>`, `~/.local/share/<name>`), whatever the system.
enum class Platform { Linux, MacOS, Windows, Fallback };

/// The per-user configuration directory, resolved afresh on every call.
fs::path config_dir();
/// The per-user data directory, resolved afresh on every call.
fs::path data_dir();
/// Configuration directories of former releases, newest first; overrides never move them.
std::vector<fs::path> legacy_config_dirs();
/// Data directories of the same releases, aligned by position.
std::vector<fs::path> legacy_data_dirs();

/// The convention's folders for an application on a platform (no overrides). On Linux the
/// XDG variables count when they hold an absolute path. Throws base::OsError when the home
/// folder is needed and cannot be determined.
fs::path convention_config_dir(Platform platform, std::string_view name,
                               const std::optional<std::string>& author = std::nullopt);
fs::path convention_data_dir(Platform platform, std::string_view name,
                             const std::optional<std::string>& author = std::nullopt);
/// The convention this build uses.
Platform current_platform();

}  // namespace state::identity
