// What the runtime commands share: reading the project's runtimes without writing, and the
// words and marks they show for one runtime.
#pragma once

#include <filesystem>
#include <string>

#include "project/runtime/document.h"

namespace commands::runtime {

/// The project's runtimes and whether they came from runtime.json (true) or are what seeding
/// would write, built in memory (false). Writes nothing.
struct Runtimes {
  project::runtime::Runtimes runtimes;
  bool on_disk = false;
};

Runtimes read_runtimes(const std::filesystem::path& folder);

/// "✓" for a setting that is on, "✗" for one that is off.
std::string mark(bool on);

/// The runtime's "label" as written (even empty), or `name` when it has none.
std::string label_of(const std::string& name, const project::runtime::RuntimeConfig& config);

/// True when the runtime lets the kernel reach the internet (a missing setting means yes).
bool internet_on(const project::runtime::RuntimeConfig& config);

/// The four lines "Label:", "GPU:", "TPU:" and "Internet:" of `runtime show` and `runtime use`,
/// GPU and TPU marking the machine the runtime runs on; a warning after them when its switches
/// contradict its shape.
void print_settings(const std::string& name, const project::runtime::RuntimeConfig& config);

/// Receives the runtime module's warnings (a damaged runtime.json set aside).
void warn(const std::string& message);

}  // namespace commands::runtime
