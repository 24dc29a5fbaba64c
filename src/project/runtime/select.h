// Choosing, switching, adding and removing runtimes, and writing the chosen runtime's
// accelerator settings into kernel-metadata.json so the next push asks for that hardware.
#pragma once

#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "project/kernel_metadata.h"
#include "project/runtime/document.h"

namespace project::runtime {

/// The active runtime's name as text (Python's str() of "active" as written, "default" when
/// absent; it may name no entry) and the configuration that applies to it.
struct ActiveRuntime {
  std::string name;
  RuntimeConfig config;
};

/// The name from "active"; for a name other than "default", that entry (an empty one too), else
/// the built-in runtime of that name; otherwise the document's "default" entry when set, else
/// the presets' "default". Throws base::TypeError when "active" is a list or an object, and
/// base::ValueError for an active name with no entry nor built-in, and what require_readable
/// (machine.h) throws for the entry taken.
ActiveRuntime resolve_active(const Runtimes& runtimes);

/// "Available: {names}" of the runtimes `names`, or "runtime.json holds none." when there is none.
std::string available(const std::vector<std::string>& names);

/// resolve_active of load(folder).
ActiveRuntime get_active(const fs::path& folder, const Warn& warn);

/// Makes `name` active in runtime.json, then applies its entry to kernel-metadata.json when
/// that file exists; returns the entry. Throws base::ValueError "Runtime '{name}' not found.
/// Available: {names}" for a name the document lacks (runtime.json is still created or
/// repaired by the load), and what apply_to_metadata throws.
RuntimeConfig set_active(const fs::path& folder, const std::string& name, const Warn& warn);

/// Stores `config` under `name` (an entry keeps its place, a new one goes last). Does not
/// touch kernel-metadata.json.
void add_or_update(const fs::path& folder, const std::string& name, const RuntimeConfig& config, const Warn& warn);

/// Removes the entry `name`; base::ValueError "Runtime '{name}' not found.  Available: {names}"
/// for a name the document lacks (runtime.json is still created or repaired by the load), as
/// set_active. When it was the active one, "default"
/// becomes active and the document's own resolved "default" configuration is applied to
/// kernel-metadata.json (when it exists) before runtime.json is written, so the two files
/// agree. Throws base::ValueError "The 'default' runtime cannot be removed." before any I/O.
void remove(const fs::path& folder, const std::string& name, const Warn& warn);

/// Writes "enable_gpu", "enable_tpu", "enable_internet" (false, false, true when the runtime
/// lacks them) and "machine_shape" (removed when not set) into kernel-metadata.json, keeping
/// every other member in its place; rewritten atomically. Throws base::OsError (ENOENT)
/// "kernel-metadata.json not found in {folder}", the reader's failures, base::TypeError for a
/// file or a configuration that is not an object. The switches are written as JSON booleans,
/// each as read_switch (machine.h) reads the runtime's value, so the file says what was shown;
/// the shape goes as the runtime holds it. Returns what was written.
KernelMetadata apply_to_metadata(const fs::path& folder, const RuntimeConfig& runtime_config);

/// `meta` (an object) with the accelerator settings of `runtime_config` ("enable_gpu",
/// "enable_tpu" and "machine_shape", as apply_to_metadata writes them), written whole to the
/// folder's file; "enable_internet" and every other member keep their values and places.
/// Throws base::TypeError for a configuration that is not an object, and base::OsError when
/// the file cannot be written. Returns what was written.
KernelMetadata apply_accelerator(const fs::path& folder, const KernelMetadata& meta,
                                 const RuntimeConfig& runtime_config);

/// "TPU", "CPU", "GPU ({machine_shape})" or "GPU", by the machine accelerator_of picks (a shape
/// Kaggle knows decides over the switches); for a retired machine
/// shape, what Kaggle runs in its place, marked: "retired → GPU T4 ×2", "retired → TPU v5e-8",
/// "retired → CPU".
std::string accel_label(const RuntimeConfig& config);

/// True for the failures the runtime commands report as a plain refusal (status 1): a name
/// refused here, and a project file that is not UTF-8 or not JSON.
bool is_invalid_argument(const std::exception& e);

}  // namespace project::runtime
