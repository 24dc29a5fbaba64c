#include "commands/paths/show.h"

#include <algorithm>
#include <vector>

#include "base/exit.h"
#include "base/text.h"
#include "commands/paths/keys.h"
#include "state/paths.h"
#include "ui/messages.h"
#include "ui/table.h"

namespace commands::paths::show {

namespace {

void print_kernel_overrides(const std::vector<state::paths::ProjectSettings>& projects, const std::string& kernel) {
  auto entry = std::find_if(projects.begin(), projects.end(),
                            [&](const state::paths::ProjectSettings& p) { return p.kernel_ref == kernel; });
  if (entry == projects.end() || entry->overrides.empty()) {
    ui::info("\nNo per-kernel overrides for  " + kernel + "  (using global paths)");
    return;
  }
  ui::info("\nPer-kernel overrides for  " + kernel + ":");
  for (const auto& [key, value] : entry->overrides) ui::dim("  " + key + ": " + value.shown);
}

void print_overridden_kernels(const std::vector<state::paths::ProjectSettings>& projects) {
  std::vector<std::string> refs;
  for (const auto& project : projects) refs.push_back(project.kernel_ref);
  if (refs.empty()) return;
  ui::info("\nPer-kernel overrides: " + base::text::join(refs, ", "));
  ui::dim("  Run  'tovrin paths show --kernel <ref>'  to inspect one");
}

}  // namespace

int run(const Options& opts) {
  ui::header("Local Storage Paths");
  const state::paths::Settings settings = state::paths::get_all();
  const state::paths::Locations locations = state::paths::config_locations();
  std::vector<ui::Row> rows;
  for (const auto& key : PATH_KEYS) rows.push_back({key.name, (settings.*key.setting).shown, key.purpose});
  ui::print_table("Global paths", {"Key", "Path", "Purpose"}, rows);

  if (opts.kernel && !opts.kernel->empty()) {
    print_kernel_overrides(settings.projects, *opts.kernel);
  } else {
    print_overridden_kernels(settings.projects);
  }
  ui::dim("\nPlatform:  " + locations.platform);
  ui::dim("Config:    " + locations.config_file);
  ui::dim("History:   " + locations.history_file);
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
