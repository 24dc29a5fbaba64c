#include "commands/dataset/detach.h"

#include <filesystem>
#include <string>

#include "base/exit.h"
#include "commands/guards.h"
#include "service/dataset_sources.h"
#include "ui/messages.h"

namespace commands::dataset::detach {

int run(const Options& opts) {
  const std::filesystem::path folder = project_folder(opts.folder);
  require_project(folder);
  const std::string project = folder.filename().string();
  if (service::remove_dataset_from_kernel(folder, opts.dataset_ref)) {
    ui::ok("Detached  " + opts.dataset_ref + "  from  " + project);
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
