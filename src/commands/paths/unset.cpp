#include "commands/paths/unset.h"

#include "base/exit.h"
#include "state/paths.h"
#include "ui/messages.h"

namespace commands::paths::unset {

int run(const Options& opts) {
  // `--key ""` names no key: everything is removed, as the message says.
  std::optional<std::string> key = opts.key && !opts.key->empty() ? opts.key : std::nullopt;
  state::paths::unset_project(opts.kernel, key);
  if (key) {
    ui::ok("Removed  " + *key + "  override for  " + opts.kernel);
  } else {
    ui::ok("Removed all path overrides for  " + opts.kernel);
  }
  return base::EXIT_OK;
}

cli::Command declare(Runner<Options> runner) {
  using namespace cli;
  return command("unset", {para("Remove per-kernel path overrides for KERNEL_REF.")})
      .param(argument("KERNEL_REF", "kernel").to(&Options::kernel))
      .param(option({"--key"}, "key").describe("Unset only this key (default: all overrides)").to(&Options::key))
      .run(bind(std::move(runner)));
}

}  // namespace commands::paths::unset
