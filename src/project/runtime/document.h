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

namespace project::runtime {

namespace fs = std::filesystem;

inline constexpr std::string_view RUNTIME_FILE = "runtime.json";

/// Kaggle's hardware shapes the built-in runtimes use; for reference, never enforced.
inline constexpr std::array<std::string_view, 3> SHAPES = {"NvidiaTeslaT4", "NvidiaTeslaP100", "Tpu1VmV38"};

/// The four built-in runtimes "default", "gpu", "gpu-p100", "tpu", each {"label", "enable_gpu",
/// "enable_tpu", "machine_shape", "enable_internet"}.
const base::Json& presets();

/// Receives a warning for the user (a damaged runtime.json set aside, for one).
using Warn = std::function<void(const std::string&)>;

/// The usable document in the folder: an object whose "runtimes" is an object. Nothing when
/// the file is missing, unreadable, damaged or not UTF-8. Never writes, never throws.
std::optional<base::Json> peek(const fs::path& folder);

/// The document load would seed: "active" inferred from kernel-metadata.json ("tpu" when its
/// "enable_tpu" is set, else "gpu" when "enable_gpu" is, else "default"), then a copy of
/// presets(). A metadata file that cannot be used counts as none. Never writes, never throws.
base::Json defaults(const fs::path& folder);

/// The usable document, seeding runtime.json when there is none. A damaged file is first kept
/// as "runtime.json.bak" (and `warn` names it), so hand-made runtimes are never lost silently.
/// A file that is not UTF-8 throws base::UnicodeDecodeError and is left untouched; so does a
/// kernel-metadata.json that is not UTF-8 (or base::TypeError when it is not an object).
/// Write failures throw base::OsError (a missing folder is not created).
base::Json load(const fs::path& folder, const Warn& warn);

/// Writes `data` to runtime.json in the project-file form, atomically.
void save(const fs::path& folder, const base::Json& data);

/// The whole document, as load returns it.
base::Json list_all(const fs::path& folder, const Warn& warn);

/// The runtime names completion offers: those of the folder's usable document, else those of
/// presets(). Never writes, never throws.
std::vector<std::string> names(const fs::path& folder);

namespace detail {

/// `folder` joined with RUNTIME_FILE; touches nothing.
fs::path runtime_path(const fs::path& folder);

}  // namespace detail

}  // namespace project::runtime
