#include "commands/runtime/view.h"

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

bool internet_on(const project::runtime::RuntimeConfig& config) { return config.enable_internet().truth_or(true); }

void print_settings(const std::string& name, const project::runtime::RuntimeConfig& config) {
  ui::info("Label:     " + label_of(name, config));
  ui::info("GPU:       " + mark(config.enable_gpu().truth()));
  ui::info("TPU:       " + mark(config.enable_tpu().truth()));
  ui::info("Internet:  " + mark(internet_on(config)));
}

void warn(const std::string& message) { ui::warn(message); }

}  // namespace commands::runtime
