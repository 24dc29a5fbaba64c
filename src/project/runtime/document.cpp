#include "project/runtime/document.h"

#include <cstdio>
#include <system_error>

#include "base/error.h"
#include "base/file.h"
#include "base/json.h"
#include "base/metadata_switch.h"
#include "base/path.h"
#include "base/project_files.h"
#include "project/json_doc.h"
#include "project/kernel_metadata.h"
#include "project/runtime/machine.h"

namespace project::runtime {

namespace {

base::Json entry_of(const RuntimeSettings& s) {
  base::Json r = base::Json::object();
  r["label"] = s.label;
  r["enable_gpu"] = s.enable_gpu;
  r["enable_tpu"] = s.enable_tpu;
  r["machine_shape"] = base::json::or_null(s.machine_shape);
  r["enable_internet"] = s.enable_internet;
  return r;
}

enum class FileState { absent, usable, damaged, not_utf8 };

struct Inspection {
  FileState state = FileState::absent;
  base::Json document;
  std::string reason;
};

Inspection inspect(const fs::path& folder) {
  fs::path path = detail::runtime_path(folder);
  std::error_code ec;
  if (!fs::exists(path, ec)) return {};
  try {
    base::Json doc = base::json::read_document(path);
    const base::Json* runtimes = base::json::find(doc, "runtimes");
    if (!runtimes || !runtimes->is_object()) return {FileState::damaged, {}, "no \"runtimes\" object in it"};
    return {FileState::usable, std::move(doc), {}};
  } catch (const base::UnicodeDecodeError& e) {
    return {FileState::not_utf8, {}, e.what()};
  } catch (const base::JsonDecodeError& e) {
    return {FileState::damaged, {}, base::first_line(e.reason())};  // the warning names the file
  } catch (const std::exception& e) {
    return {FileState::damaged, {}, base::first_line(e.what())};
  }
}

// What the seed takes from kernel-metadata.json: the built-in runtime of its machine ("tpu", "gpu"
// or "default") and its internet switch.
struct Inferred {
  std::string active = "default";
  bool internet = true;
};

// Read as the push reads the file, so the seeded runtime asks for the machine it was sent. `strict`
// lets a metadata file that is not UTF-8, not an object, or holds a switch Kaggle would refuse
// fail, as the writing road must; otherwise such a file counts as none.
Inferred inferred(const fs::path& folder, bool strict) {
  KernelMetadata meta;
  try {
    if (!kernel_metadata::exists(folder)) return {};
    meta = kernel_metadata::read_file(kernel_metadata::path(folder));
  } catch (const base::UnicodeDecodeError&) {
    if (strict) throw;
    return {};
  } catch (const std::exception&) {
    return {};
  }
  if (!meta.is_object()) {
    if (strict) throw base::TypeError(std::string(base::KERNEL_METADATA_FILE) + " does not hold a JSON object");
    return {};
  }
  try {
    base::metadata_switch::require_readable(meta.document());
  } catch (const base::ValueError&) {
    if (strict) throw;
    return {};
  }
  return {std::string(builtin_name(accelerator_of(asked_by(meta)))), read_switch(meta.enable_internet(), true)};
}

base::Json seeded(const Inferred& from) {
  base::Json doc = base::Json::object();
  doc["active"] = from.active;
  doc["runtimes"] = presets();
  // The first execute applies the active runtime: internet cut off in the file stays off.
  if (!from.internet) doc["runtimes"][from.active]["enable_internet"] = false;
  return doc;
}

// A damaged file may hold hand-made runtimes: it is moved aside and `seed` takes its place, both
// in the one folder held, so the seed never lands in another folder swapped in meanwhile. False
// when there is nothing to keep, and the seed is still to be written.
bool keep_damaged(const fs::path& folder, const base::Json& seed, const std::string& reason, const Warn& warn) {
  fs::path path = detail::runtime_path(folder);
  std::error_code ec;
  auto st = fs::symlink_status(path, ec);
  if (ec || fs::is_directory(st)) return false;  // a folder there makes the write fail
  // "runtime.json.bak", then "runtime.json.bak-2"…: a copy kept there earlier is never written over.
  const fs::path backup = base::file::move_to_free_name(
      path,
      [&path](int n) {
        std::string name = path.filename().string() + ".bak";
        if (n > 1) name.append("-").append(std::to_string(n));
        return path.parent_path() / name;
      },
      project::document_text(seed));
  if (warn) {
    warn(base::path::text(path) + " could not be used (" + reason + "); kept it as " + base::path::text(backup) +
         " and wrote the built-in runtimes in its place.");
  }
  return true;
}

}  // namespace

RuntimeConfig::RuntimeConfig() : RuntimeConfig(base::Json::object()) {}

RuntimeConfig::RuntimeConfig(base::Json entry)
    : entry_(std::move(entry)),
      label_(Written::member(*entry_.json(), "label")),
      enable_gpu_(Written::member(*entry_.json(), "enable_gpu")),
      enable_tpu_(Written::member(*entry_.json(), "enable_tpu")),
      machine_shape_(Written::member(*entry_.json(), "machine_shape")),
      enable_internet_(Written::member(*entry_.json(), "enable_internet")) {}

RuntimeConfig::RuntimeConfig(const RuntimeSettings& settings) : RuntimeConfig(entry_of(settings)) {}

Runtimes::Runtimes(const base::Json& document) : active_(Written::member(document, "active")) {
  const base::Json* runtimes = base::json::find(document, "runtimes");
  if (!runtimes || !runtimes->is_object()) throw base::TypeError("runtime.json has no \"runtimes\" object");
  for (const auto& item : runtimes->items()) entries_.push_back({item.key(), RuntimeConfig(item.value())});
}

bool Runtimes::is_active(std::string_view name) const { return active_.text() == name; }

const RuntimeConfig* Runtimes::find(std::string_view name) const {
  for (const auto& entry : entries_) {
    if (entry.name == name) return &entry.config;
  }
  return nullptr;
}

std::vector<std::string> Runtimes::names() const {
  std::vector<std::string> out;
  for (const auto& entry : entries_) out.push_back(entry.name);
  return out;
}

const base::Json& presets() {
  static const base::Json p = [] {
    base::Json all = base::Json::object();
    all["default"] = entry_of({.label = "CPU (default)"});
    all["gpu"] = entry_of({.label = "GPU T4 ×2", .enable_gpu = true, .machine_shape = "NvidiaTeslaT4"});
    // Kept for the projects that name it: Kaggle runs a P100 request on the T4 pair.
    all["gpu-p100"] = entry_of({.label = "GPU P100 (retired)", .enable_gpu = true, .machine_shape = "NvidiaTeslaP100"});
    all["tpu"] = entry_of({.label = "TPU v5e-8", .enable_tpu = true, .machine_shape = "TpuV5E8"});
    return all;
  }();
  return p;
}

namespace detail {

fs::path runtime_path(const fs::path& folder) { return folder / RUNTIME_FILE; }

}  // namespace detail

std::optional<base::Json> peek(const fs::path& folder) {
  try {
    Inspection in = inspect(folder);
    if (in.state == FileState::usable) return std::move(in.document);
  } catch (const std::exception&) {
    // Completion and the shell call this on every keypress: a file they cannot use is none.
  }
  return std::nullopt;
}

base::Json defaults(const fs::path& folder) {
  try {
    return seeded(inferred(folder, false));
  } catch (const std::exception&) {
    return seeded(Inferred{});
  }
}

base::Json load(const fs::path& folder, const Warn& warn) {
  Inspection in = inspect(folder);
  if (in.state == FileState::usable) return std::move(in.document);
  if (in.state == FileState::not_utf8) throw base::UnicodeDecodeError(in.reason);
  base::Json doc = seeded(inferred(folder, true));
  if (in.state != FileState::damaged || !keep_damaged(folder, doc, in.reason, warn)) save(folder, doc);
  return doc;
}

void save(const fs::path& folder, const base::Json& data) { project::save_document(detail::runtime_path(folder), data); }

base::Json list_all(const fs::path& folder, const Warn& warn) { return load(folder, warn); }

const Runtimes& preset_runtimes() {
  static const Runtimes runtimes(base::Json{{"runtimes", presets()}});
  return runtimes;
}

std::optional<Runtimes> peek_runtimes(const fs::path& folder) {
  std::optional<base::Json> doc = peek(folder);
  if (!doc) return std::nullopt;
  return Runtimes(*doc);
}

Runtimes default_runtimes(const fs::path& folder) { return Runtimes(defaults(folder)); }

Runtimes load_runtimes(const fs::path& folder, const Warn& warn) { return Runtimes(load(folder, warn)); }

std::vector<std::string> names(const fs::path& folder) {
  std::vector<std::string> out;
  auto doc = peek(folder);
  const base::Json& runtimes = doc ? (*doc)["runtimes"] : presets();
  for (const auto& item : runtimes.items()) out.push_back(item.key());
  return out;
}

}  // namespace project::runtime
