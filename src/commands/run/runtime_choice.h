// Which named runtime of the project a run of `execute` or `run` uses, and where the project's
// kernel-metadata.json disagrees with it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "project/runtime/document.h"

namespace commands {

/// The runtime the command line asks for: the `--runtime` name, "gpu" for `--gpu`, "default"
/// for `--no-gpu`, nothing for the active one. An empty name counts as not given. Giving a
/// name and a flag together is a cli::UsageError. Reads nothing, prints nothing.
std::optional<std::string> runtime_choice(const std::optional<std::string>& rt_name, std::optional<bool> gpu);

struct SelectedRuntime {
  std::string name;
  project::runtime::RuntimeConfig config;
};

/// The chosen runtime of the project (the active one when `chosen` is nothing), seeding
/// runtime.json when missing; an explicit choice never changes the active one. A name the
/// project lacks is refused, with the names it has and the add hint.
SelectedRuntime select_runtime(const std::filesystem::path& folder, const std::optional<std::string>& chosen);

/// The runtime `--gpu` (`gpu` true) or `--no-gpu` stands for in `push`, as in `execute`: the
/// project's "gpu" or "default" entry, read without writing runtime.json; the built-in one when
/// the project has no such entry, one that is not an object, or one that asks for another
/// accelerator (a GPU for "default", none for "gpu").
project::runtime::RuntimeConfig flag_runtime(const std::filesystem::path& folder, bool gpu);

/// One line per setting where the folder's kernel-metadata.json disagrees with `config`:
/// "{key}:  metadata {value}  →  runtime {value}", values written as Python literals, for
/// enable_gpu, enable_tpu, enable_internet (compared as Kaggle's client reads them) and
/// machine_shape (as stored).
/// Empty when the metadata cannot be read.
std::vector<std::string> runtime_drift(const std::filesystem::path& folder,
                                       const project::runtime::RuntimeConfig& config);

}  // namespace commands
