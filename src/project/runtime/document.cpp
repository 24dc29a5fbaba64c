#include "project/runtime/document.h"

#include <cstdio>
#include <system_error>

#include "base/error.h"
#include "base/file.h"
#include "base/json.h"
#include "base/path.h"
#include "base/project_files.h"
#include "base/python_text.h"
#include "project/json_doc.h"
#include "project/kernel_metadata.h"

namespace project::runtime {

namespace {

base::Json preset(const char* label, bool gpu, bool tpu, base::Json shape) {
  base::Json r = base::Json::object();
  r["label"] = label;
  r["enable_gpu"] = gpu;
  r["enable_tpu"] = tpu;
  r["machine_shape"] = std::move(shape);
  r["enable_internet"] = true;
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

// "tpu", "gpu" or "default" from the metadata's accelerator flags; `strict` lets a metadata
// file that is not UTF-8 or not an object fail, as the writing road must.
std::string inferred_active(const fs::path& folder, bool strict) {
  base::Json meta;
  try {
    if (!kernel_metadata::exists(folder)) return "default";
    meta = base::json::read_document(kernel_metadata::path(folder));
  } catch (const base::UnicodeDecodeError&) {
    if (strict) throw;
    return "default";
  } catch (const std::exception&) {
    return "default";
  }
  if (!meta.is_object()) {
    if (strict) throw base::TypeError(std::string(base::KERNEL_METADATA_FILE) + " does not hold a JSON object");
    return "default";
  }
  auto set = [&](const char* key) {
    const base::Json* v = base::json::find(meta, key);
    return v && base::python::truthy(*v);
  };
  if (set("enable_tpu")) return "tpu";
  if (set("enable_gpu")) return "gpu";
  return "default";
}

base::Json seeded(const std::string& active) {
  base::Json doc = base::Json::object();
  doc["active"] = active;
  doc["runtimes"] = presets();
  return doc;
}

// A damaged file may hold hand-made runtimes: move it aside before the seed takes its place.
void keep_damaged(const fs::path& folder, const std::string& reason, const Warn& warn) {
  fs::path path = detail::runtime_path(folder);
  std::error_code ec;
  auto st = fs::symlink_status(path, ec);
  if (ec || fs::is_directory(st)) return;  // a folder there makes the write fail
  fs::path backup = path;
  backup += ".bak";
  if (std::rename(path.c_str(), backup.c_str()) != 0) {
    base::throw_os_error("Cannot keep the damaged " + base::path::text(path) + " as " + base::path::text(backup), errno);
  }
  if (warn) {
    warn(base::path::text(path) + " could not be used (" + reason + "); kept it as " + base::path::text(backup) +
         " and wrote the built-in runtimes in its place.");
  }
}

}  // namespace

const base::Json& presets() {
  static const base::Json p = [] {
    base::Json all = base::Json::object();
    all["default"] = preset("CPU (default)", false, false, nullptr);
    all["gpu"] = preset("GPU (T4)", true, false, "NvidiaTeslaT4");
    all["gpu-p100"] = preset("GPU (P100)", true, false, "NvidiaTeslaP100");
    all["tpu"] = preset("TPU VM v3-8", false, true, "Tpu1VmV38");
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
    return seeded(inferred_active(folder, false));
  } catch (const std::exception&) {
    return seeded("default");
  }
}

base::Json load(const fs::path& folder, const Warn& warn) {
  Inspection in = inspect(folder);
  if (in.state == FileState::usable) return std::move(in.document);
  if (in.state == FileState::not_utf8) throw base::UnicodeDecodeError(in.reason);
  base::Json doc = seeded(inferred_active(folder, true));
  if (in.state == FileState::damaged) keep_damaged(folder, in.reason, warn);
  save(folder, doc);
  return doc;
}

void save(const fs::path& folder, const base::Json& data) { project::save_document(detail::runtime_path(folder), data); }

base::Json list_all(const fs::path& folder, const Warn& warn) { return load(folder, warn); }

std::vector<std::string> names(const fs::path& folder) {
  std::vector<std::string> out;
  auto doc = peek(folder);
  const base::Json& runtimes = doc ? (*doc)["runtimes"] : presets();
  for (const auto& item : runtimes.items()) out.push_back(item.key());
  return out;
}

}  // namespace project::runtime
