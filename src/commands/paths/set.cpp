#include "commands/paths/set.h"

#include "base/exit.h"
#include "commands/guards.h"
#include "commands/paths/keys.h"
#include "state/paths.h"
#include "ui/messages.h"

namespace commands::paths::set {

int run(const Options& opts) {
  if (!is_path_key(opts.key)) {
    ui::error("Unknown key '" + opts.key + "'.  Valid: " + sorted_key_names());
    return base::EXIT_FAILED;
  }
  // The store turns " Project " into the choice "project" for output_dir and any other text
  // into an absolute path; the line shows what it stored.
  const std::string& path = opts.path;
  require_utf8_path(path);
  if (opts.kernel && !opts.kernel->empty()) {
    state::paths::set_project(*opts.kernel, opts.key, path);
    std::string resolved = state::paths::get(opts.key, *opts.kernel).shown;
    ui::ok("Set  " + opts.key + "  →  " + resolved + "  (for kernel " + *opts.kernel + ")");
  } else {
    state::paths::set_global(opts.key, path);
    ui::ok("Set  " + opts.key + "  →  " + state::paths::get(opts.key).shown + "  (global)");
  }
  return base::EXIT_OK;
}

cli::Command declare(Runner<Options> runner) {
  using namespace cli;
  return command("set",
                 {
                     para("Set a local storage path."),
                     kept({"Keys:  output_dir  |  datasets_dir  |  notebooks_dir"}),
                     kept({
                         "Examples:",
                         "  tovrin paths set output_dir ~/ml/outputs",
                         "  tovrin paths set datasets_dir D:\\data\\kaggle          (Windows)",
                         "  tovrin paths set output_dir ~/ml/out --kernel kestrel/model",
                     }),
                 })
      .param(argument("KEY", "key").to(&Options::key))
      .param(argument("PATH", "path").to(&Options::path))
      .param(option({"--kernel"}, "kernel").describe("Apply only to this kernel ref").to(&Options::kernel))
      .run(bind(std::move(runner)));
}

}  // namespace commands::paths::set
