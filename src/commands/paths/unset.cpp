#include "commands/paths/unset.h"

namespace commands::paths::unset {

int run(const Options&) { not_built("paths unset"); }

Options read(const cli::Context& ctx) {
  const cli::Args& a = ctx.args();
  return {.kernel = a.get<std::string>("kernel"), .key = a.get<std::optional<std::string>>("key")};
}

cli::Command declare(Runner<Options> runner) {
  using namespace cli;
  return command("unset", {para("Remove per-kernel path overrides for KERNEL_REF.")})
      .param(argument("KERNEL_REF", "kernel"))
      .param(option({"--key"}, "key").describe("Unset only this key (default: all overrides)"))
      .run(bind(&read, std::move(runner)));
}

}  // namespace commands::paths::unset
