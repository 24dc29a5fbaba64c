#include <mutex>

#include "base/env.h"
#include "base/error.h"
#include "base/path.h"
#include "base/python_text.h"
#include "base/text.h"
#include "state/identity.h"
#include "state/paths.h"
#include "state/state_file.h"

namespace state::paths {

namespace {

using base::Json;

// The shell's quota refresher calls remember() while a command changes a setting on the main
// thread; without one lock around each load-modify-save, one of the two updates is lost.
std::mutex& config_mutex() {
  static std::mutex m;
  return m;
}

// The object stored under `key`, added empty when missing; a value of another type is a
// hand-edited file we will not silently replace.
Json& object_member(Json& parent, const std::string& key) {
  if (!parent.contains(key)) parent[key] = Json::object();
  Json& member = parent[key];
  if (!member.is_object()) throw base::TypeError("'" + key + "' in config.json is not a JSON object");
  return member;
}

}  // namespace

fs::path config_dir() { return identity::config_dir(); }
fs::path data_dir() { return identity::data_dir(); }
fs::path config_file() { return config_dir() / "config.json"; }
fs::path dataset_index() { return config_dir() / "datasets.json"; }
fs::path local_uploads_index() { return config_dir() / "local_uploads.json"; }
fs::path history_file() { return config_dir() / "history"; }

Json defaults() {
  fs::path data = data_dir();
  Json d = Json::object();
  d["output_dir"] = base::path::text(data / "outputs");
  d["datasets_dir"] = base::path::text(data / "datasets");
  d["notebooks_dir"] = base::path::text(data / "notebooks");
  d["projects"] = Json::object();
  return d;
}

namespace {

// The file's map with missing default keys appended (top level only); the defaults when
// there is no file or it is damaged. Creates nothing.
Json load() {
  fs::path file = config_file();
  auto doc = state_file::read(file);
  if (!doc) return defaults();
  if (!doc->is_object()) throw base::TypeError("Settings file " + file.string() + " does not hold a JSON object");
  Json fallback = defaults();
  for (auto& [key, value] : fallback.items()) {
    if (!doc->contains(key)) (*doc)[key] = value;
  }
  return *doc;
}

// Writes the whole map, creating the configuration directory when needed.
void save(const Json& cfg) { state_file::write(config_file(), cfg, state_file::in_config_dir()); }

// The effective value, as get() describes it.
Json effective(const Json& cfg, std::string_view key, const std::optional<std::string>& kernel_ref) {
  if (kernel_ref && !kernel_ref->empty()) {
    const Json* projects = base::json::find(cfg, "projects");
    const Json* entry = projects ? base::json::find(*projects, *kernel_ref) : nullptr;
    if (const Json* v = entry ? base::json::find(*entry, key) : nullptr) return *v;
  }
  if (const Json* v = base::json::find(cfg, key)) return *v;
  Json fallback = defaults();
  if (const Json* v = base::json::find(fallback, key)) return *v;
  return "";
}

SettingValue value_of(const Json& value) {
  SettingValue out{.text = std::nullopt, .shown = base::python::str(value)};
  if (value.is_string()) out.text = value.get<std::string>();
  return out;
}

std::vector<ProjectSettings> projects_of(const Json& cfg) {
  std::vector<ProjectSettings> out;
  const Json* projects = base::json::find(cfg, "projects");
  if (!projects || !projects->is_object()) return out;
  for (const auto& [ref, entry] : projects->items()) {
    ProjectSettings project{.kernel_ref = ref, .overrides = {}};
    if (entry.is_object()) {
      for (const auto& [key, value] : entry.items()) project.overrides.push_back({key, value_of(value)});
    }
    out.push_back(std::move(project));
  }
  return out;
}

}  // namespace

Settings get_all() {
  Json cfg = load();
  return {
      .output_dir = value_of(effective(cfg, "output_dir", std::nullopt)),
      .datasets_dir = value_of(effective(cfg, "datasets_dir", std::nullopt)),
      .notebooks_dir = value_of(effective(cfg, "notebooks_dir", std::nullopt)),
      .projects = projects_of(cfg),
  };
}

SettingValue get(std::string_view key, const std::optional<std::string>& kernel_ref) {
  return value_of(effective(load(), key, kernel_ref));
}

namespace detail {

std::string store_value(std::string_view key, std::string_view value) {
  if (key == "output_dir" && base::text::lower_ascii(base::text::strip(value)) == PROJECT_OUTPUT) {
    return std::string(PROJECT_OUTPUT);
  }
  return base::path::resolve(base::env::expand_user(std::string(value))).string();
}

}  // namespace detail

void set_global(std::string_view key, std::string_view value) {
  std::lock_guard lock(config_mutex());
  Json cfg = load();
  cfg[std::string(key)] = detail::store_value(key, value);
  save(cfg);
}

void set_project(std::string_view kernel_ref, std::string_view key, std::string_view value) {
  std::lock_guard lock(config_mutex());
  Json cfg = load();
  std::string stored = detail::store_value(key, value);
  Json& entry = object_member(object_member(cfg, "projects"), std::string(kernel_ref));
  entry[std::string(key)] = stored;
  save(cfg);
}

void unset_project(std::string_view kernel_ref, const std::optional<std::string>& key) {
  std::lock_guard lock(config_mutex());
  Json cfg = load();
  Json* projects = cfg.contains("projects") ? &cfg["projects"] : nullptr;
  std::string ref(kernel_ref);
  if (!projects || !projects->is_object() || !projects->contains(ref)) return;
  if (!key) {
    projects->erase(ref);
  } else {
    Json& entry = object_member(*projects, ref);
    entry.erase(*key);
    if (entry.empty()) projects->erase(ref);
  }
  save(cfg);
}

namespace detail {

Json document() { return load(); }

bool remember(std::string_view key, const Json& value) {
  // A cache record must never fail the command that fetched its data.
  try {
    std::lock_guard lock(config_mutex());
    Json cfg = load();
    cfg[std::string(key)] = value;
    save(cfg);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace detail

void reset() {
  std::lock_guard lock(config_mutex());
  save(defaults());
}

}  // namespace state::paths
