#include "commands/runtime/view.h"

#include "project/runtime/machine.h"
#include "ui/messages.h"

namespace commands::runtime {

Runtimes read_runtimes(const std::filesystem::path& folder) {
  if (auto runtimes = project::runtime::peek_runtimes(folder)) return {std::move(*runtimes), true};
  return {project::runtime::default_runtimes(folder), false};
}

std::string mark(bool on) { return on ? "✓" : "✗"; }

std::string label_of(const std::string& name, const project::runtime::RuntimeConfig& config) {
  return config.label().shown_or(name);
}

bool internet_on(const project::runtime::RuntimeConfig& config) {
  return project::runtime::read_switch(config.enable_internet(), true);
}

void print_settings(const std::string& name, const project::runtime::RuntimeConfig& config) {
  ui::info("Label:     " + label_of(name, config));
  // The machine the shape picks, as the label names it and Kaggle runs it.
  const project::runtime::MachineAsked asked = project::runtime::asked_by(config);
  const project::runtime::Accelerator machine = project::runtime::accelerator_of(asked);
  ui::info("GPU:       " + mark(machine == project::runtime::Accelerator::gpu));
  ui::info("TPU:       " + mark(machine == project::runtime::Accelerator::tpu));
  ui::info("Internet:  " + mark(internet_on(config)));
  if (auto disagreement = project::runtime::contradiction(asked)) {
    ui::warn("Runtime '" + name + "': " + *disagreement + " — Kaggle is sent them as written and runs it on " +
             std::string(project::runtime::accelerator_name(machine)) + ".");
  }
}

void warn(const std::string& message) { ui::warn(message); }

}  // namespace commands::runtime
