#include "commands/runtime/show.h"

#include "base/error.h"
#include "base/exit.h"
#include "commands/guards.h"
#include "commands/runtime/view.h"
#include "project/runtime/select.h"
#include "state/identity.h"
#include "ui/messages.h"

namespace commands::runtime::show {

int run(const Options& opts) {
  fs::path folder = project_folder(opts.folder);
  require_project(folder);
  auto [runtimes, on_disk] = read_runtimes(folder);
  project::runtime::ActiveRuntime active;
  try {
    active = project::runtime::resolve_active(runtimes);
  } catch (const base::ValueError& e) {
    ui::error(e.what());
    return base::EXIT_FAILED;
  }
  const std::string& name = active.name;
  ui::ok("Active runtime:  " + name + "  (" + project::runtime::accel_label(active.config) + ")");
  print_settings(name, active.config);
  if (!on_disk) {
    ui::dim("\nNo runtime.json yet — inferred from kernel-metadata.json.  Written on the first  " +
            std::string(state::identity::CLI_COMMAND) + " runtime use.");
  }
  return base::EXIT_OK;
}

cli::Command declare(Runner<Options> runner) {
  using namespace cli;
  return command("show", {para("Show which runtime is currently active.")})
      .param(dir_option().to(&Options::folder))
      .run(bind(std::move(runner)));
}

}  // namespace commands::runtime::show
