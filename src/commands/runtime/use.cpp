#include "commands/runtime/use.h"

namespace commands::runtime::use {

int run(const Options&) { not_built("runtime use"); }

Options read(const cli::Context& ctx) {
  const cli::Args& a = ctx.args();
  return {.name = a.get<std::string>("name"), .folder = a.get<std::string>("folder")};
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
      .param(argument("NAME", "name"))
      .param(dir_option())
      .run(bind(&read, std::move(runner)));
}

}  // namespace commands::runtime::use
