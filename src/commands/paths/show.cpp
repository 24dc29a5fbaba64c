#include "commands/paths/show.h"

#include <vector>

#include "base/exit.h"
#include "base/text.h"
#include "commands/paths/keys.h"
#include "project/json_doc.h"
#include "state/paths.h"
#include "ui/messages.h"
#include "ui/table.h"

namespace commands::paths::show {

namespace {

std::string text_of(const base::Json* value) { return value ? project::py_str(*value) : ""; }

void print_kernel_overrides(const base::Json& projects, const std::string& kernel) {
  const base::Json* entry = base::json::find(projects, kernel);
  if (!entry || !entry->is_object() || entry->empty()) {
    ui::info("\nNo per-kernel overrides for  " + kernel + "  (using global paths)");
    return;
  }
  ui::info("\nPer-kernel overrides for  " + kernel + ":");
  for (const auto& [key, value] : entry->items()) ui::dim("  " + key + ": " + project::py_str(value));
}

void print_overridden_kernels(const base::Json& projects) {
  std::vector<std::string> refs;
  if (projects.is_object()) {
    for (const auto& item : projects.items()) refs.push_back(item.key());
  }
  if (refs.empty()) return;
  ui::info("\nPer-kernel overrides: " + base::text::join(refs, ", "));
  ui::dim("  Run  'tovrin paths show --kernel <ref>'  to inspect one");
}

}  // namespace

int run(const Options& opts) {
  ui::header("Local Storage Paths");
  base::Json cfg = state::paths::get_all();
  base::Json locations = state::paths::config_locations();
  std::vector<ui::Row> rows;
  for (const auto& key : PATH_KEYS) rows.push_back({key.name, text_of(base::json::find(cfg, key.name)), key.purpose});
  ui::print_table("Global paths", {"Key", "Path", "Purpose"}, rows);

  const base::Json* found = base::json::find(cfg, "projects");
  const base::Json projects = found ? *found : base::Json::object();
  if (opts.kernel && !opts.kernel->empty()) {
    print_kernel_overrides(projects, *opts.kernel);
  } else {
    print_overridden_kernels(projects);
  }
  ui::dim("\nPlatform:  " + text_of(base::json::find(locations, "platform")));
  ui::dim("Config:    " + text_of(base::json::find(locations, "config_file")));
  ui::dim("History:   " + text_of(base::json::find(locations, "history_file")));
  return base::EXIT_OK;
}

cli::Command declare(Runner<Options> runner) {
  using namespace cli;
  return command("show", {para("Show current local path configuration.")})
      .param(option({"--kernel"}, "kernel")
                 .describe("Show effective paths for a specific kernel ref")
                 .to(&Options::kernel))
      .run(bind(std::move(runner)));
}

}  // namespace commands::paths::show
