#include "commands/runtime/list.h"

#include <vector>

#include "base/exit.h"
#include "commands/guards.h"
#include "commands/runtime/view.h"
#include "project/runtime/select.h"
#include "state/identity.h"
#include "ui/messages.h"
#include "ui/table.h"

namespace commands::runtime::list {

int run(const Options& opts) {
  const std::string cli(state::identity::CLI_COMMAND);
  fs::path folder = project_folder(opts.folder);
  require_project(folder);
  auto [runtimes, on_disk] = read_runtimes(folder);

  ui::header("Runtimes  —  " + folder.filename().string());
  std::vector<ui::Row> rows;
  for (const auto& [name, config] : runtimes.entries()) {
    // A missing "active" means "default".
    bool is_active = runtimes.active().present() ? runtimes.is_active(name) : name == "default";
    rows.push_back({name, label_of(name, config), project::runtime::accel_label(config), mark(internet_on(config)),
                    is_active ? "◀ active" : ""});
  }
  ui::print_table(std::to_string(rows.size()) + " runtime(s)", {"Name", "Label", "Accelerator", "Internet", ""}, rows);
  if (!on_disk) {
    ui::dim("\nNo runtime.json yet — showing the built-in runtimes, with the active one\n"
            "read from kernel-metadata.json.  It is written the first time you run  " + cli + " runtime use.");
  }
  ui::dim("\nSwitch with:  " + cli + " runtime use <name>");
  return base::EXIT_OK;
}

cli::Command declare(Runner<Options> runner) {
  using namespace cli;
  return command("list", {para("Show all runtimes configured for this notebook.")})
      .param(dir_option("Notebook folder containing runtime.json").to(&Options::folder))
      .run(bind(std::move(runner)));
}

}  // namespace commands::runtime::list
