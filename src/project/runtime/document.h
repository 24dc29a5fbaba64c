// runtime.json: the project's named accelerator configurations and the active one's name.
// peek and defaults only read (the shell and completion use them in any folder); load and
// everything built on it write when the folder has no usable file.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "project/written.h"

namespace project::runtime {

namespace fs = std::filesystem;

inline constexpr std::string_view RUNTIME_FILE = "runtime.json";

/// Kaggle's hardware shapes the built-in runtimes use; for reference, never enforced.
inline constexpr std::array<std::string_view, 3> SHAPES = {"NvidiaTeslaT4", "NvidiaTeslaP100", "TpuV5E8"};

/// The four built-in runtimes "default", "gpu", "gpu-p100", "tpu", each {"label", "enable_gpu",
/// "enable_tpu", "machine_shape", "enable_internet"}.
const base::Json& presets();

/// A configuration the program makes (`runtime add`, the built-in runtimes), every setting typed.
struct RuntimeSettings {
  std::string label;
  bool enable_gpu = false;
  bool enable_tpu = false;
  std::optional<std::string> machine_shape;  ///< none: written as null
  bool enable_internet = true;
};

/// One named entry of runtime.json as the program reads it, each setting as written: a
/// hand-edited entry may lack a setting, hold any JSON value in it (read by its truth), or not
/// be an object at all. The entry stays whole, so a rewrite copies the settings as they are.
class RuntimeConfig {
 public:
  /// An entry without settings ({}).
  RuntimeConfig();
  /// The entry as runtime.json holds it.
  explicit RuntimeConfig(base::Json entry);
  /// An entry as the program writes one: "label", "enable_gpu", "enable_tpu", "machine_shape",
  /// "enable_internet", in that order.
  explicit RuntimeConfig(const RuntimeSettings& settings);

  /// The whole entry (present, whatever its value).
  const Written& entry() const { return entry_; }
  bool is_object() const { return entry_.kind() == Written::Kind::object; }
  const Written& label() const { return label_; }
  const Written& enable_gpu() const { return enable_gpu_; }
  const Written& enable_tpu() const { return enable_tpu_; }
  const Written& machine_shape() const { return machine_shape_; }
  const Written& enable_internet() const { return enable_internet_; }

  /// Equal entries, as JSON values.
  bool operator==(const RuntimeConfig& other) const { return entry_ == other.entry_; }

 private:
  Written entry_;
  Written label_, enable_gpu_, enable_tpu_, machine_shape_, enable_internet_;
};

struct NamedRuntime {
  std::string name;
  RuntimeConfig config;
};

/// A usable runtime document as the program reads it: "active" as written and the named
/// entries in the file's order.
class Runtimes {
 public:
  /// Throws base::TypeError when `document` has no "runtimes" object.
  explicit Runtimes(const base::Json& document);

  /// "active" as written: absent, or any JSON value (even one naming no entry).
  const Written& active() const { return active_; }
  /// True when "active" is the text `name`.
  bool is_active(std::string_view name) const;
  const std::vector<NamedRuntime>& entries() const { return entries_; }
  /// The entry named exactly `name`, or null.
  const RuntimeConfig* find(std::string_view name) const;
  /// The entries' names in order.
  std::vector<std::string> names() const;

 private:
  Written active_;
  std::vector<NamedRuntime> entries_;
};

/// Receives a warning for the user (a damaged runtime.json set aside, for one).
using Warn = std::function<void(const std::string&)>;

/// The usable document in the folder: an object whose "runtimes" is an object. Nothing when
/// the file is missing, unreadable, damaged or not UTF-8. Never writes, never throws.
std::optional<base::Json> peek(const fs::path& folder);

/// The document load would seed: "active" inferred from kernel-metadata.json (the built-in
/// runtime of the accelerator machine.h reads in it: "tpu", "gpu" or "default"), then a copy of
/// presets() whose active entry keeps the file's internet switch when it is off. A metadata file
/// that cannot be used, or holds a switch base::metadata_switch refuses, counts as none. Never
/// writes, never throws.
base::Json defaults(const fs::path& folder);

/// The usable document, seeding runtime.json when there is none. A damaged file is first kept
/// as "runtime.json.bak" (and `warn` names it), so hand-made runtimes are never lost silently.
/// A file that is not UTF-8 throws base::UnicodeDecodeError and is left untouched; so does a
/// kernel-metadata.json that is not UTF-8 (or base::TypeError when it is not an object, and
/// base::ValueError for a switch base::metadata_switch refuses).
/// Write failures throw base::OsError (a missing folder is not created).
base::Json load(const fs::path& folder, const Warn& warn);

/// Writes `data` to runtime.json in the project-file form, atomically.
void save(const fs::path& folder, const base::Json& data);

/// The whole document, as load returns it.
base::Json list_all(const fs::path& folder, const Warn& warn);

/// The views of presets(), peek(), defaults() and load(), with the same failures.
const Runtimes& preset_runtimes();
std::optional<Runtimes> peek_runtimes(const fs::path& folder);
Runtimes default_runtimes(const fs::path& folder);
Runtimes load_runtimes(const fs::path& folder, const Warn& warn);

/// The runtime names completion offers: those of the folder's usable document, else those of
/// presets(). Never writes, never throws.
std::vector<std::string> names(const fs::path& folder);

namespace detail {

/// `folder` joined with RUNTIME_FILE; touches nothing.
fs::path runtime_path(const fs::path& folder);

}  // namespace detail

}  // namespace project::runtime
