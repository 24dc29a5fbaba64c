/*
 * Works out the per-user configuration and data folders for each platform. config_dir and data_dir
 * take an override from the environment first, and otherwise ask the convention functions for the
 * folder of the current platform. The legacy lists go straight to those functions with the former
 * names, so the overrides have no effect on them. Nothing is cached or created here.
 */
#include "state/identity.h"

#include "base/env.h"
#include "base/text.h"

namespace state::identity {

namespace {

// XDG variables count only when they hold an absolute path, as the convention says.
std::optional<fs::path> xdg(std::string_view var) {
  auto v = base::env::get(var);
  if (!v || v->empty() || (*v)[0] != '/') return std::nullopt;
  return fs::path(*v);
}

fs::path windows_local_appdata() {
  auto v = base::env::get("LOCALAPPDATA");
  if (v && !v->empty()) return fs::path(*v);
  return base::env::home() / "AppData" / "Local";
}

}  // namespace

Platform current_platform() {
#if defined(__APPLE__)
  return Platform::MacOS;
#elif defined(_WIN32)
  return Platform::Windows;
#else
  // Any system other than macOS and Windows counts as Linux. Fallback is not returned here; a
  // caller has to pass it.
  return Platform::Linux;
#endif
}

namespace {

// The override a variable gives: its untrimmed value with "~" expanded, or nothing when it
// is unset, empty or blank.
std::optional<fs::path> env_override(std::string_view var) {
  auto v = base::env::get(var);
  if (!v || v->empty() || base::text::strip(*v).empty()) return std::nullopt;
  return base::env::expand_user(*v);
}

}  // namespace

fs::path convention_config_dir(Platform platform, std::string_view name, std::optional<std::string_view> author) {
  switch (platform) {
    case Platform::MacOS:
      return base::env::home() / "Library" / "Application Support" / std::string(name);
    case Platform::Windows:
      // Without an author the name fills both levels: "demo" gives demo/demo under the local
      // application data folder.
      return windows_local_appdata() / std::string(author && !author->empty() ? *author : name) /
             std::string(name);
    case Platform::Fallback:
      return base::env::home() / ".config" / std::string(name);
    case Platform::Linux:
      break;
  }
  return xdg("XDG_CONFIG_HOME").value_or(base::env::home() / ".config") / std::string(name);
}

fs::path convention_data_dir(Platform platform, std::string_view name, std::optional<std::string_view> author) {
  if (platform == Platform::Fallback) return base::env::home() / ".local" / "share" / std::string(name);
  // On macOS and Windows data and configuration share one folder.
  if (platform != Platform::Linux) return convention_config_dir(platform, name, author);
  return xdg("XDG_DATA_HOME").value_or(base::env::home() / ".local" / "share") / std::string(name);
}

fs::path config_dir() {
  // An override is the complete folder: the program's name is not appended to it.
  if (auto o = env_override(ENV_CONFIG_DIR)) return *o;
  return convention_config_dir(current_platform(), CONFIG_DIR_NAME);
}

fs::path data_dir() {
  if (auto o = env_override(ENV_DATA_DIR)) return *o;
  return convention_data_dir(current_platform(), APP_NAME);
}

std::vector<fs::path> legacy_config_dirs() {
  std::vector<fs::path> out;
  for (const auto& id : LEGACY_IDENTITIES) out.push_back(convention_config_dir(current_platform(), id.name, id.author));
  return out;
}

std::vector<fs::path> legacy_data_dirs() {
  std::vector<fs::path> out;
  for (const auto& id : LEGACY_IDENTITIES) out.push_back(convention_data_dir(current_platform(), id.name, id.author));
  return out;
}

}  // namespace state::identity
