#include "commands/run/runtime_choice.h"

#include <utility>

#include "base/exit.h"
#include "base/text.h"
#include "cli/errors.h"
#include "project/json_doc.h"
#include "project/kernel_metadata.h"
#include "project/runtime/select.h"
#include "state/identity.h"
#include "ui/messages.h"

namespace commands {

namespace {

void warn(const std::string& msg) { ui::warn(msg); }

// A switch compared by truth; `absent` is its value when the key is missing.
bool switch_of(const base::Json& map, const char* key, bool absent) {
  const base::Json* value = map.is_object() ? base::json::find(map, key) : nullptr;
  return value ? project::truthy(*value) : absent;
}

base::Json raw_of(const base::Json& map, const char* key) {
  const base::Json* value = map.is_object() ? base::json::find(map, key) : nullptr;
  return value ? *value : base::Json();
}

std::string literal(const base::Json& value) {
  if (value.is_string()) return base::text::py_repr(value.get<std::string>());
  return project::py_str(value);  // None, True, False, numbers as Python writes them
}

std::string literal(bool value) { return value ? "True" : "False"; }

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
    project::runtime::ActiveRuntime active = project::runtime::get_active(folder, warn);
    return {project::py_str(active.name), active.config};
  }
  base::Json document = project::runtime::load(folder, warn);
  const base::Json& runtimes = document["runtimes"];
  if (const base::Json* config = base::json::find(runtimes, *chosen)) return {*chosen, *config};
  std::vector<std::string> names;
  for (const auto& item : runtimes.items()) names.push_back(item.key());
  ui::error("Runtime '" + *chosen + "' not found.");
  ui::info("Available: " + base::text::join(names, ", "));
  ui::dim("Add one with:  " + std::string(state::identity::CLI_COMMAND) + " runtime add <name> --gpu");
  throw base::ProcessExit(base::EXIT_FAILED);
}

std::vector<std::string> runtime_drift(const std::filesystem::path& folder, const base::Json& config) {
  base::Json meta;
  try {
    meta = project::read_document(project::kernel_metadata::path(folder));
  } catch (const std::exception&) {
    return {};  // unreadable or damaged: the pipeline's own reads report it
  }
  std::vector<std::string> lines;
  auto compare = [&](const char* key, const auto& in_meta, const auto& in_runtime) {
    if (in_meta != in_runtime) {
      std::string line(key);
      line.append(":  metadata ").append(literal(in_meta)).append("  →  runtime ").append(literal(in_runtime));
      lines.push_back(std::move(line));
    }
  };
  for (const char* key : {"enable_gpu", "enable_tpu"}) {
    compare(key, switch_of(meta, key, false), switch_of(config, key, false));
  }
  compare("enable_internet", switch_of(meta, "enable_internet", true), switch_of(config, "enable_internet", true));
  compare("machine_shape", raw_of(meta, "machine_shape"), raw_of(config, "machine_shape"));
  return lines;
}

}  // namespace commands
