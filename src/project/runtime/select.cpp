#include "project/runtime/select.h"

#include "base/error.h"
#include "base/metadata_switch.h"
#include "base/text.h"
#include "project/kernel_metadata.h"
#include "project/kernel_metadata_edit.h"
#include "project/runtime/machine.h"
#include "project/runtime/machines.h"

namespace project::runtime {

namespace {

base::Json& runtimes_of(base::Json& doc) { return doc["runtimes"]; }

std::string available_names(const base::Json& doc) {
  std::vector<std::string> names;
  for (const auto& item : doc.at("runtimes").items()) names.push_back(item.key());
  return available(names);
}

// Writes the runtime's settings into `meta`, the internet switch only `with_internet`: a missing
// switch as its default, a shape that is not set as none.
void set_settings(base::Json& meta, const RuntimeConfig& runtime_config, bool with_internet) {
  if (!runtime_config.is_object()) throw base::TypeError("a runtime configuration is not a JSON object");
  // Callers refuse a value Kaggle would refuse first, naming the runtime; none is ever taken by its truth.
  auto copy = [&](const char* key, const Written& setting, bool fallback) {
    if (!setting.present()) {
      meta[key] = fallback;
    } else if (std::optional<bool> on = base::metadata_switch::reading(*setting.json())) {
      meta[key] = *on;
    } else {
      throw base::ValueError("\"" + std::string(key) + "\" in runtime.json must be true or false");
    }
  };
  copy("enable_gpu", runtime_config.enable_gpu(), false);
  copy("enable_tpu", runtime_config.enable_tpu(), false);
  if (with_internet) copy("enable_internet", runtime_config.enable_internet(), true);
  if (runtime_config.machine_shape().truth()) {
    meta["machine_shape"] = *runtime_config.machine_shape().json();
  } else {
    meta.erase("machine_shape");
  }
}

// An entry that is empty or null counts as none.
const RuntimeConfig* set_entry(const Runtimes& runtimes, std::string_view name) {
  const RuntimeConfig* config = runtimes.find(name);
  return config && config->entry().truth() ? config : nullptr;
}

// The runtime an active name asks for: its own entry, even an empty one (every setting then takes
// its default, as `runtime use` shows it), or the built-in of that name when the document lacks
// it. Another entry never stands in for it.
ActiveRuntime named_active(const Runtimes& runtimes, const std::string& name) {
  if (const RuntimeConfig* entry = runtimes.find(name)) {
    require_readable(name, *entry);
    return {name, *entry};
  }
  if (const RuntimeConfig* builtin = preset_runtimes().find(name)) return {name, *builtin};
  throw base::ValueError("The active runtime '" + name + "' has no entry in runtime.json.  " +
                         available(runtimes.names()));
}

}  // namespace

ActiveRuntime resolve_active(const Runtimes& runtimes) {
  const Written& active = runtimes.active();
  if (active.kind() == Written::Kind::list || active.kind() == Written::Kind::object) {
    throw base::TypeError("runtime.json's \"active\" is not a runtime name");
  }
  std::string name = active.shown_or("default");
  if (std::optional<std::string> text = active.text(); text && *text != "default") return named_active(runtimes, *text);
  if (const RuntimeConfig* fallback = set_entry(runtimes, "default")) {
    require_readable("default", *fallback);
    return {name, *fallback};
  }
  return {name, *preset_runtimes().find("default")};
}

std::string available(const std::vector<std::string>& names) {
  if (names.empty()) return "runtime.json holds none.";
  return "Available: " + base::text::join(names, ", ");
}

ActiveRuntime get_active(const fs::path& folder, const Warn& warn) {
  return resolve_active(load_runtimes(folder, warn));
}

RuntimeConfig set_active(const fs::path& folder, const std::string& name, const Warn& warn) {
  base::Json doc = load(folder, warn);
  const base::Json* entry = base::json::find(doc.at("runtimes"), name);
  if (!entry) throw base::ValueError("Runtime '" + name + "' not found.  " + available_names(doc));
  RuntimeConfig chosen(*entry);
  require_readable(name, chosen);
  doc["active"] = name;
  save(folder, doc);
  if (kernel_metadata::exists(folder)) apply_to_metadata(folder, chosen);
  return chosen;
}

void add_or_update(const fs::path& folder, const std::string& name, const RuntimeConfig& config, const Warn& warn) {
  base::Json doc = load(folder, warn);
  runtimes_of(doc)[name] = *config.entry().json();
  save(folder, doc);
}

void remove(const fs::path& folder, const std::string& name, const Warn& warn) {
  if (name == "default") throw base::ValueError("The 'default' runtime cannot be removed.");
  base::Json doc = load(folder, warn);
  if (!base::json::find(doc.at("runtimes"), name)) {
    throw base::ValueError("Runtime '" + name + "' not found.  " + available_names(doc));
  }
  runtimes_of(doc).erase(name);
  const base::Json* active = base::json::find(doc, "active");
  if (active && *active == name) {
    doc["active"] = "default";
    // The document's own "default" (possibly redefined by the user), not the built-in one:
    // otherwise runtime.json and kernel-metadata.json would name different hardware.
    const ActiveRuntime fallback = resolve_active(Runtimes(doc));
    require_readable(fallback.name, fallback.config);
    if (kernel_metadata::exists(folder)) apply_to_metadata(folder, fallback.config);
  }
  save(folder, doc);
}

KernelMetadata apply_to_metadata(const fs::path& folder, const RuntimeConfig& runtime_config) {
  if (!runtime_config.is_object()) throw base::TypeError("a runtime configuration is not a JSON object");
  base::Json meta = kernel_metadata::read_object(folder);
  set_settings(meta, runtime_config, true);
  kernel_metadata::write(folder, meta);
  return KernelMetadata(std::move(meta));
}

KernelMetadata apply_accelerator(const fs::path& folder, const KernelMetadata& meta,
                                 const RuntimeConfig& runtime_config) {
  base::Json changed = meta.document();
  set_settings(changed, runtime_config, false);
  kernel_metadata::write(folder, changed);
  return KernelMetadata(std::move(changed));
}

std::string accel_label(const RuntimeConfig& config) {
  // A retired shape decides, as for the push: Kaggle runs its replacement whatever the switches say.
  const std::optional<std::string> shape = config.machine_shape().text();
  if (const auto retired = shape ? retired_shape(*shape) : std::nullopt) {
    return "retired → " + std::string(runs_on(*retired));
  }
  switch (accelerator_of(asked_by(config))) {
    case Accelerator::tpu: return "TPU";
    case Accelerator::none: return "CPU";
    case Accelerator::gpu: break;
  }
  if (config.machine_shape().truth()) return "GPU (" + config.machine_shape().shown() + ")";
  return "GPU";
}

bool is_invalid_argument(const std::exception& e) {
  return dynamic_cast<const base::ValueError*>(&e) || dynamic_cast<const base::JsonDecodeError*>(&e) ||
         dynamic_cast<const base::UnicodeDecodeError*>(&e);
}

}  // namespace project::runtime
