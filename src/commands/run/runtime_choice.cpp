#include "commands/run/runtime_choice.h"

#include <utility>

#include "base/error.h"
#include "base/python_text.h"
#include "base/text.h"
#include "cli/errors.h"
#include "commands/ending.h"
#include "project/kernel_metadata.h"
#include "project/runtime/machine.h"
#include "project/runtime/select.h"
#include "state/identity.h"
#include "ui/messages.h"

namespace commands {

namespace {

void warn(const std::string& msg) { ui::warn(msg); }

}  // namespace

std::optional<std::string> runtime_choice(const std::optional<std::string>& rt_name, std::optional<bool> gpu) {
  const bool named = rt_name && !rt_name->empty();
  if (named && gpu) {
    throw cli::UsageError("--gpu/--no-gpu and --runtime " + *rt_name +
                          " both choose a runtime; pass only one.  --gpu is shorthand for --runtime gpu.");
  }
  if (named) return rt_name;
  if (!gpu) return std::nullopt;
  return *gpu ? "gpu" : "default";
}

SelectedRuntime select_runtime(const std::filesystem::path& folder, const std::optional<std::string>& chosen) {
  if (!chosen) {
    try {
      project::runtime::ActiveRuntime active = project::runtime::get_active(folder, warn);
      return {active.name, active.config};
    } catch (const base::ValueError& e) {
      throw Refusal(e.what());
    }
  }
  const project::runtime::Runtimes runtimes = project::runtime::load_runtimes(folder, warn);
  if (const project::runtime::RuntimeConfig* config = runtimes.find(*chosen)) {
    try {
      project::runtime::require_readable(*chosen, *config);
    } catch (const base::ValueError& e) {
      throw Refusal(e.what());
    }
    return {*chosen, *config};
  }
  throw Refusal("Runtime '" + *chosen + "' not found.",
                {{project::runtime::available(runtimes.names())},
                 Remedy::muted("Add one with:  " + std::string(state::identity::CLI_COMMAND) +
                               " runtime add <name> --gpu")});
}

project::runtime::RuntimeConfig flag_runtime(const std::filesystem::path& folder, bool gpu) {
  using project::runtime::Accelerator;
  const Accelerator wanted = gpu ? Accelerator::gpu : Accelerator::none;
  const std::string_view name = project::runtime::builtin_name(wanted);
  if (std::optional<project::runtime::Runtimes> runtimes = project::runtime::peek_runtimes(folder)) {
    const project::runtime::RuntimeConfig* config = runtimes->find(name);
    // The flag names an accelerator: an entry redefined to another machine does not stand for it.
    if (config && config->is_object() &&
        project::runtime::accelerator_of(project::runtime::asked_by(*config)) == wanted) {
      try {
        project::runtime::require_readable(name, *config);
        return *config;
      } catch (const base::ValueError&) {
        // Kaggle would refuse a switch of it: the built-in stands for the flag.
      }
    }
  }
  return *project::runtime::preset_runtimes().find(name);
}

std::vector<std::string> runtime_drift(const std::filesystem::path& folder,
                                       const project::runtime::RuntimeConfig& config) {
  project::KernelMetadata meta;
  try {
    meta = project::kernel_metadata::read_file(project::kernel_metadata::path(folder));
  } catch (const std::exception&) {
    return {};  // unreadable or damaged: the pipeline's own reads report it
  }
  std::vector<std::string> lines;
  auto differs = [&](const char* key, const std::string& in_meta, const std::string& in_runtime) {
    lines.push_back(std::string(key) + ":  metadata " + in_meta + "  →  runtime " + in_runtime);
  };
  // The switches compare as Kaggle reads them, a missing one taking its default; machine_shape as stored.
  auto by_truth = [&](const char* key, const project::Written& in_meta, const project::Written& in_runtime,
                      bool absent) {
    const bool meta_on = project::runtime::read_switch(in_meta, absent);
    const bool runtime_on = project::runtime::read_switch(in_runtime, absent);
    if (meta_on != runtime_on) differs(key, base::python::bool_text(meta_on), base::python::bool_text(runtime_on));
  };
  by_truth("enable_gpu", meta.enable_gpu(), config.enable_gpu(), false);
  by_truth("enable_tpu", meta.enable_tpu(), config.enable_tpu(), false);
  by_truth("enable_internet", meta.enable_internet(), config.enable_internet(), true);
  if (meta.machine_shape() != config.machine_shape()) {
    differs("machine_shape", meta.machine_shape().literal(), config.machine_shape().literal());
  }
  return lines;
}

}  // namespace commands
