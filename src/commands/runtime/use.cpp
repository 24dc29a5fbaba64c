#include "commands/runtime/use.h"

#include <exception>

#include "base/exit.h"
#include "commands/guards.h"
#include "commands/runtime/view.h"
#include "project/runtime/select.h"
#include "ui/messages.h"

namespace commands::runtime::use {

int run(const Options& opts) {
  fs::path folder = project_folder(opts.folder);
  require_project(folder);
  ensure_init(folder);
  project::runtime::RuntimeConfig config;
  try {
    config = project::runtime::set_active(folder, opts.name, warn);
  } catch (const std::exception& e) {
    if (!project::runtime::is_invalid_argument(e)) throw;
    ui::error(e.what());
    return base::EXIT_FAILED;
  }
  ui::ok("Runtime set to  '" + opts.name + "'  (" + project::runtime::accel_label(config) + ")");
  print_settings(opts.name, config);
  ui::dim("\nkernel-metadata.json updated.  Next 'tovrin execute' will use this runtime.");
  return base::EXIT_OK;
}

cli::Command declare(Runner<Options> runner) {
  using namespace cli;
  return command("use",
                 {
                     para("Switch the active runtime for this notebook."),
                     kept({
                         "Examples:",
                         "  tovrin runtime use default    # CPU (no accelerator)",
                         "  tovrin runtime use gpu        # GPU (T4)",
                         "  tovrin runtime use tpu        # TPU",
                         "  tovrin runtime use my-config  # any custom runtime you've added",
                     }),
                 })
      .param(argument("NAME", "name").to(&Options::name))
      .param(dir_option().to(&Options::folder))
      .run(bind(std::move(runner)));
}

}  // namespace commands::runtime::use
