#include "commands/run/runtime_choice.h"

#include <utility>

#include "base/json.h"
#include "base/python_text.h"
#include "base/text.h"
#include "cli/errors.h"
#include "commands/ending.h"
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
  return value ? base::python::truthy(*value) : absent;
}

base::Json raw_of(const base::Json& map, const char* key) {
  const base::Json* value = map.is_object() ? base::json::find(map, key) : nullptr;
  return value ? *value : base::Json();
}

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
    return {base::python::str(active.name), active.config};
  }
  base::Json document = project::runtime::load(folder, warn);
  const base::Json& runtimes = document["runtimes"];
  if (const base::Json* config = base::json::find(runtimes, *chosen)) return {*chosen, *config};
  std::vector<std::string> names;
  for (const auto& item : runtimes.items()) names.push_back(item.key());
  throw Refusal("Runtime '" + *chosen + "' not found.",
                {{"Available: " + base::text::join(names, ", ")},
                 Remedy::muted("Add one with:  " + std::string(state::identity::CLI_COMMAND) +
                               " runtime add <name> --gpu")});
}

std::vector<std::string> runtime_drift(const std::filesystem::path& folder, const base::Json& config) {
  base::Json meta;
  try {
    meta = base::json::read_document(project::kernel_metadata::path(folder));
  } catch (const std::exception&) {
    return {};  // unreadable or damaged: the pipeline's own reads report it
  }
  std::vector<std::string> lines;
  auto compare = [&](const char* key, const base::Json& in_meta, const base::Json& in_runtime) {
    if (in_meta != in_runtime) {
      std::string line(key);
      line.append(":  metadata ").append(base::python::literal(in_meta)).append("  →  runtime ");
      line.append(base::python::literal(in_runtime));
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
