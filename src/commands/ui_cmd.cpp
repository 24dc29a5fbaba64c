#include "commands/ui_cmd.h"

#include "base/env.h"
#include "base/exit.h"
#include "state/identity.h"
#include "ui/messages.h"
#include "ui/output.h"

namespace commands::ui_cmd {

namespace fs = std::filesystem;

fs::path project_path(const std::string& folder) {
  return fs::weakly_canonical(fs::absolute(base::env::expand_user(folder)));
}

int run(const Options& opts, const cli::Command& root, const FrontEnds& front_ends) {
  // Standard output is reserved for documents in JSON mode, and a full screen is none.
  if (ui::is_json()) {
    std::string prog(state::identity::CLI_COMMAND);
    ui::error("The dashboard has no JSON mode — it paints a full screen.");
    ui::note("For documents:  " + prog + " --json notebooks, " + prog + " --json status, " + prog + " --json logs");
    return base::EXIT_USAGE;
  }
  fs::path project = project_path(opts.folder);
  if (!front_ends.dashboard) not_built("ui");
  return front_ends.dashboard(root, project, opts.interval);
}

cli::Command declare(FrontEnds front_ends) {
  using namespace cli;
  return command(HEAD,
                 {
                     kept({
                         "A monitor, not a second front end: it watches your notebooks, the state of",
                         "the attached run, its log tail and your accelerator quota, and refuses to",
                         "start without a terminal rather than paint escape codes into a pipe.",
                     }),
                     kept({
                         "Keys:",
                         "  j / k       move the selection",
                         "  Enter       attach the log pane to the selected notebook",
                         "  f           pause / resume the log stream",
                         "  r           refresh everything now",
                         "  x           run 'execute' on the terminal, then come back",
                         "  q / Esc     leave",
                     }),
                 })
      .param(dir_option("Project folder the dashboard opens on and 'x' runs").to(&Options::folder))
      .param(interval_option("Status poll interval (seconds)").to(&Options::interval))
      .run([front_ends = std::move(front_ends)](cli::Context& ctx) {
        return run(cli::bound_options<Options>(ctx), root_of(ctx), front_ends);
      });
}

}  // namespace commands::ui_cmd
