#include "commands/dataset/sources.h"

#include <filesystem>
#include <string>
#include <vector>

#include "base/exit.h"
#include "commands/dataset/shared.h"
#include "commands/guards.h"
#include "project/dataset_sources.h"
#include "state/paths.h"
#include "ui/messages.h"

namespace commands::dataset::sources {

int run(const Options& opts) {
  const std::filesystem::path folder = project_folder(opts.folder);
  // No project check: a folder without kernel-metadata.json simply has nothing attached.
  const std::vector<std::string> sources = project::dataset_sources::list(folder);
  if (sources.empty()) {
    ui::info("No datasets attached.  Use  'tovrin dataset attach <ref>'  to add one.");
    return base::EXIT_OK;
  }
  ui::header("Attached Datasets  —  " + folder.filename().string());
  for (const auto& ref : sources) {
    std::string origin;
    if (auto record = state::paths::get_local_upload(ref)) origin = "  ← " + record->local_path;
    ui::info("  " + ref + "  →  " + mount_text(ref) + origin);
  }
  return base::EXIT_OK;
}

cli::Command declare(Runner<Options> runner) {
  using namespace cli;
  return command("sources", {para("List datasets currently attached to a kernel.")})
      .param(dir_option("Kernel project folder").to(&Options::folder))
      .run(bind(std::move(runner)));
}

}  // namespace commands::dataset::sources
