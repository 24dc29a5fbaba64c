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

Options read(const cli::Context& ctx) {
  const cli::Args& a = ctx.args();
  return {.name = a.get<std::string>("name"), .folder = a.get<std::string>("folder")};
}

cli::Command declare(Runner<Options> runner) {
  using namespace cli;
  return command("remove", {para("Remove a custom runtime (built-in 'default' cannot be removed).")})
      .param(argument("NAME", "name"))
      .param(dir_option())
      .run(bind(&read, std::move(runner)));
}

}  // namespace commands::runtime::remove
