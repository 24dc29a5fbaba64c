#include "commands/runtime/remove.h"

namespace commands::runtime::remove {

int run(const Options&) { not_built("runtime remove"); }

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
