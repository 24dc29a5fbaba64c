#include "project/runtime/select.h"

#include "base/error.h"
#include "base/python_text.h"
#include "base/text.h"
#include "project/kernel_metadata.h"
#include "project/kernel_metadata_edit.h"

namespace project::runtime {

namespace {

const base::Json* set_member(const base::Json& config, std::string_view key) {
  const base::Json* v = base::json::find(config, key);
  return v && base::python::truthy(*v) ? v : nullptr;
}

base::Json& runtimes_of(base::Json& doc) { return doc["runtimes"]; }

std::string available_names(const base::Json& doc) {
  std::vector<std::string> names;
  for (const auto& item : doc.at("runtimes").items()) names.push_back(item.key());
  return base::text::join(names, ", ");
}

}  // namespace

ActiveRuntime resolve_active(const base::Json& data) {
  const base::Json* runtimes = base::json::find(data, "runtimes");
  if (!runtimes || !runtimes->is_object()) throw base::TypeError("runtime.json has no \"runtimes\" object");
  const base::Json* active = base::json::find(data, "active");
  base::Json name = active ? *active : base::Json("default");
  if (name.is_array() || name.is_object()) throw base::TypeError("runtime.json's \"active\" is not a runtime name");
  if (name.is_string()) {
    if (const base::Json* entry = set_member(*runtimes, name.get<std::string>())) return {name, *entry};
  }
  if (const base::Json* fallback = set_member(*runtimes, "default")) return {name, *fallback};
  return {name, presets().at("default")};
}

ActiveRuntime get_active(const fs::path& folder, const Warn& warn) { return resolve_active(load(folder, warn)); }

base::Json set_active(const fs::path& folder, const std::string& name, const Warn& warn) {
  base::Json doc = load(folder, warn);
  const base::Json* entry = base::json::find(doc.at("runtimes"), name);
  if (!entry) throw base::ValueError("Runtime '" + name + "' not found.  Available: " + available_names(doc));
  base::Json chosen = *entry;
  doc["active"] = name;
  save(folder, doc);
  if (kernel_metadata::exists(folder)) apply_to_metadata(folder, chosen);
  return chosen;
}

void add_or_update(const fs::path& folder, const std::string& name, const base::Json& config, const Warn& warn) {
  base::Json doc = load(folder, warn);
  runtimes_of(doc)[name] = config;
  save(folder, doc);
}

void remove(const fs::path& folder, const std::string& name, const Warn& warn) {
  if (name == "default") throw base::ValueError("The 'default' runtime cannot be removed.");
  base::Json doc = load(folder, warn);
  runtimes_of(doc).erase(name);
  const base::Json* active = base::json::find(doc, "active");
  if (active && *active == name) {
    doc["active"] = "default";
    // The document's own "default" (possibly redefined by the user), not the built-in one:
    // otherwise runtime.json and kernel-metadata.json would name different hardware.
    if (kernel_metadata::exists(folder)) apply_to_metadata(folder, resolve_active(doc).config);
  }
  save(folder, doc);
}

base::Json apply_to_metadata(const fs::path& folder, const base::Json& runtime_config) {
  if (!runtime_config.is_object()) throw base::TypeError("a runtime configuration is not a JSON object");
  base::Json meta = kernel_metadata::read_object(folder);
  auto copy = [&](const char* key, bool fallback) {
    const base::Json* v = base::json::find(runtime_config, key);
    meta[key] = v ? *v : base::Json(fallback);
  };
  copy("enable_gpu", false);
  copy("enable_tpu", false);
  copy("enable_internet", true);
  if (const base::Json* shape = set_member(runtime_config, "machine_shape")) {
    meta["machine_shape"] = *shape;
  } else {
    meta.erase("machine_shape");
  }
  kernel_metadata::write(folder, meta);
  return meta;
}

std::string accel_label(const base::Json& config) {
  if (set_member(config, "enable_tpu")) return "TPU";
  if (!set_member(config, "enable_gpu")) return "CPU";
  if (const base::Json* shape = set_member(config, "machine_shape")) return "GPU (" + base::python::str(*shape) + ")";
  return "GPU";
}

bool is_invalid_argument(const std::exception& e) {
  return dynamic_cast<const base::ValueError*>(&e) || dynamic_cast<const base::JsonDecodeError*>(&e) ||
         dynamic_cast<const base::UnicodeDecodeError*>(&e);
}

}  // namespace project::runtime
