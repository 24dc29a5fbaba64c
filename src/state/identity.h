// Who the program is and where it keeps its per-user files.
#pragma once

#include <array>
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
inline constexpr std::string_view BANNER_ART =
    "████████╗ ██████╗ ██╗   ██╗██████╗ ██╗███╗   ██╗\n"
    "╚══██╔══╝██╔═══██╗██║   ██║██╔══██╗██║████╗  ██║\n"
    "   ██║   ██║   ██║██║   ██║██████╔╝██║██╔██╗ ██║\n"
    "   ██║   ██║   ██║╚██╗ ██╔╝██╔══██╗██║██║╚██╗██║\n"
    "   ██║   ╚██████╔╝ ╚████╔╝ ██║  ██║██║██║ ╚████║\n"
    "   ╚═╝    ╚═════╝   ╚═══╝  ╚═╝  ╚═╝╚═╝╚═╝  ╚═══╝";

// Spelled out rather than built from APP_NAME at start-up; the checks below keep them in step.
inline constexpr std::string_view PROGRESS_FILE = "_tovrin_progress.json";
inline constexpr std::string_view TRACKER_MARKER = "# \u2500\u2500 tovrin cell tracker";
inline constexpr std::string_view TRACKER_READY_PREFIX = "[tovrin] cell tracker ready";
inline constexpr std::string_view TRACKER_TAG = "tovrin-injected";
static_assert(PROGRESS_FILE.substr(1, APP_NAME.size()) == APP_NAME && TRACKER_TAG.starts_with(APP_NAME) &&
              TRACKER_READY_PREFIX.substr(1, APP_NAME.size()) == APP_NAME &&
              TRACKER_MARKER.substr(TRACKER_MARKER.find(' ', 2) + 1, APP_NAME.size()) == APP_NAME);
inline constexpr std::array<std::string_view, 1> LEGACY_TRACKER_MARKERS = {"# \u2500\u2500 vsn cell tracker"};

struct LegacyIdentity {
  std::string_view name;
  std::optional<std::string_view> author;
};
/// Former releases, newest first.
inline constexpr std::array<LegacyIdentity, 1> LEGACY_IDENTITIES = {{{"vollen-span", std::nullopt}}};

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
                               std::optional<std::string_view> author = std::nullopt);
fs::path convention_data_dir(Platform platform, std::string_view name,
                             std::optional<std::string_view> author = std::nullopt);
/// The convention this build uses.
Platform current_platform();

}  // namespace state::identity
