#include "commands/runtime/remove.h"

#include <exception>

#include "base/exit.h"
#include "commands/guards.h"
#include "commands/runtime/view.h"
#include "project/runtime/select.h"
#include "ui/messages.h"

namespace commands::runtime::remove {

int run(const Options& opts) {
  fs::path folder = project_folder(opts.folder);
  require_project(folder);
  try {
    project::runtime::remove(folder, opts.name, warn);
  } catch (const std::exception& e) {
    if (!project::runtime::is_invalid_argument(e)) throw;
    ui::error(e.what());
    return base::EXIT_FAILED;
  }
  ui::ok("Runtime '" + opts.name + "' removed.");
  return base::EXIT_OK;
}

cli::Command declare(Runner<Options> runner) {
  using namespace cli;
  return command("remove", {para("Remove a custom runtime (built-in 'default' cannot be removed).")})
      .param(argument("NAME", "name").to(&Options::name))
      .param(dir_option().to(&Options::folder))
      .run(bind(std::move(runner)));
}

}  // namespace commands::runtime::remove
