#include "commands/runtime/view.h"

#include "project/json_doc.h"
#include "project/runtime/document.h"
#include "ui/messages.h"

namespace commands::runtime {

namespace {

bool is_set(const base::Json& config, const char* key) {
  const base::Json* v = base::json::find(config, key);
  return v && project::truthy(*v);
}

}  // namespace

Runtimes read_runtimes(const std::filesystem::path& folder) {
  if (auto doc = project::runtime::peek(folder)) return {std::move(*doc), true};
  return {project::runtime::defaults(folder), false};
}

std::string mark(bool on) { return on ? "✓" : "✗"; }

std::string label_of(const std::string& name, const base::Json& config) {
  const base::Json* label = base::json::find(config, "label");
  return label ? project::py_str(*label) : name;
}

bool internet_on(const base::Json& config) {
  const base::Json* v = base::json::find(config, "enable_internet");
  return !v || project::truthy(*v);
}

void print_settings(const std::string& name, const base::Json& config) {
  ui::info("Label:     " + label_of(name, config));
  ui::info("GPU:       " + mark(is_set(config, "enable_gpu")));
  ui::info("TPU:       " + mark(is_set(config, "enable_tpu")));
  ui::info("Internet:  " + mark(internet_on(config)));
}

void warn(const std::string& message) { ui::warn(message); }

}  // namespace commands::runtime
