#include "state/migrate.h"

#include <sys/stat.h>

#include <cerrno>

#include "base/error.h"
#include "base/file.h"
#include "base/path.h"
#include "state/identity.h"
#include "state/state_file.h"

namespace state::migrate {

namespace {

using base::Json;

// The type of what `p` names, following links; false when nothing is there. An error other
// than absence is no answer and is thrown.
bool has_type(const fs::path& p, mode_t type) {
  struct stat st {};
  if (::stat(p.c_str(), &st) == 0) return (st.st_mode & S_IFMT) == type;
  if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) return false;
  base::throw_os_error("Cannot examine " + p.string(), errno);
}

bool regular_file_at(const fs::path& p) { return has_type(p, S_IFREG); }
bool folder_at(const fs::path& p) { return has_type(p, S_IFDIR); }

std::string entry(const std::string& name, const std::exception& e) { return name + ": " + base::kind_of(e); }

// The legacy text when it reads as UTF-8 JSON of any kind; the failure's type name otherwise.
// Read as the state files are, capped: a longer file would only read as damaged once copied,
// and one that grew without bound (or a link to a device) is never loaded.
std::optional<std::string> readable_json(const fs::path& source, const std::string& name,
                                         std::vector<std::string>& skipped) {
  try {
    std::string text = base::file::read_small(source, {.max_bytes = state_file::MAX_BYTES});
    base::json::parse(text);
    return text;
  } catch (const std::exception& e) {
    skipped.push_back(entry(name, e));
    return std::nullopt;
  }
}

Json marker(const MigrationReport& report, const base::Clock& clock) {
  Json m = Json::object();
  m["migrated_at"] = clock.wall_seconds();
  m["from"] = *report.source;
  m["version"] = identity::VERSION;
  m["copied"] = report.copied;
  m["pinned_dirs"] = *report.pinned;
  return m;
}

}  // namespace

Json MigrationReport::to_json() const {
  Json j = Json::object();
  j["status"] = status;
  j["copied"] = copied;
  j["skipped"] = skipped;
  if (pinned) j["pinned"] = *pinned;
  if (source) j["source"] = *source;
  return j;
}

namespace detail {

std::vector<LegacyProfile> legacy_pairs() {
  auto configs = identity::legacy_config_dirs();
  auto datas = identity::legacy_data_dirs();
  std::vector<LegacyProfile> out;
  for (size_t i = 0; i < configs.size(); ++i) out.push_back({configs[i], i < datas.size() ? datas[i] : configs[i]});
  return out;
}

}  // namespace detail

std::optional<LegacyProfile> find_legacy_profile() {
  for (auto& pair : detail::legacy_pairs()) {
    if (folder_at(pair.config)) return pair;
  }
  return std::nullopt;
}

namespace {

// The config.json that keeps a former user's outputs, datasets and notebooks where they lie.
Json synthesised_config(const fs::path& legacy_data) {
  Json cfg = Json::object();
  for (const auto& [key, folder] : PINNED_DIRS) cfg[std::string(key)] = base::path::text(legacy_data / folder);
  cfg["projects"] = Json::object();
  return cfg;
}

}  // namespace

namespace detail {

void write_json_atomic(const fs::path& dest, std::string_view payload, std::optional<mode_t> mode) {
  base::file::write_atomic(dest, payload,
                           {.new_mode = mode, .keep_mode = false, .make_parents = true, .dir_mode = state_file::DIR_MODE});
}

}  // namespace detail

MigrationReport run_once(const base::Clock& clock) {
  fs::path dest = identity::config_dir();
  if (state_file::exists(dest / MARKER_NAME)) return {.status = "already"};
  auto legacy = find_legacy_profile();
  if (!legacy) return {.status = "no-legacy"};

  MigrationReport report{.status = "migrated"};
  bool write_failed = false;
  for (std::string_view file : MIGRATED_FILES) {
    const std::string name(file);
    fs::path target = dest / name;
    if (state_file::exists(target)) {
      report.skipped.push_back(name + ": already present");
      continue;
    }
    fs::path source = legacy->config / name;
    if (!regular_file_at(source)) continue;
    auto text = readable_json(source, name, report.skipped);
    if (!text) continue;
    try {
      // The sign-in cache stays private to the user wherever it lands.
      detail::write_json_atomic(target, *text, name == "session.json" ? std::optional<mode_t>(0600) : std::nullopt);
      report.copied.push_back(name);
    } catch (const base::OsError& e) {
      report.skipped.push_back(entry(name, e));
      write_failed = true;
    }
  }

  // Keep a user who never moved the folders on the legacy ones, if there is anything there to
  // keep; with no legacy data folder the current defaults serve better.
  report.pinned = false;
  if (!state_file::exists(dest / "config.json") && !regular_file_at(legacy->config / "config.json") &&
      folder_at(legacy->data)) {
    try {
      detail::write_json_atomic(dest / "config.json", base::json::pretty(synthesised_config(legacy->data)));
      report.pinned = true;
    } catch (const base::OsError& e) {
      report.skipped.push_back(entry("config.json", e));
      write_failed = true;
    }
  }
  report.source = base::path::text(legacy->config);

  // A file that failed to write must be tried again at the next start.
  if (!write_failed) {
    try {
      detail::write_json_atomic(dest / MARKER_NAME, base::json::pretty(marker(report, clock)));
    } catch (const base::OsError&) {
    }
  }
  return report;
}

}  // namespace state::migrate
