#include "commands/dataset/detach.h"

#include <filesystem>
#include <string>

#include "base/exit.h"
#include "commands/guards.h"
#include "project/dataset_sources.h"
#include "service/datasets/refs.h"
#include "ui/messages.h"

namespace commands::dataset::detach {

int run(const Options& opts) {
  const std::filesystem::path folder = project_folder(opts.folder);
  require_project(folder);
  const std::string project = folder.filename().string();
  std::string ref = opts.dataset_ref;
  bool removed = project::dataset_sources::remove(folder, ref);
  // attach writes a versioned ref as owner/slug: detaching it by the same words takes that.
  if (auto parsed = service::datasets::split_dataset_ref(ref); !removed && parsed && parsed->version) {
    removed = project::dataset_sources::remove(folder, parsed->owner_slug());
    if (removed) ref = parsed->owner_slug();
  }
  if (removed) {
    ui::ok("Detached  " + ref + "  from  " + project);
  } else {
    ui::warn(opts.dataset_ref + "  was not attached to  " + project);
  }
  return base::EXIT_OK;
}

cli::Command declare(Runner<Options> runner) {
  using namespace cli;
  return command("detach", {para("Remove a dataset from a kernel's dataset_sources.")})
      .param(argument("DATASET_REF", "dataset_ref").to(&Options::dataset_ref))
      .param(dir_option("Kernel project folder").to(&Options::folder))
      .run(bind(std::move(runner)));
}

}  // namespace commands::dataset::detach
