#include "commands/runtime/add.h"

namespace commands::runtime::add {

int run(const Options&) { not_built("runtime add"); }

Options read(const cli::Context& ctx) {
  const cli::Args& a = ctx.args();
  return {.name = a.get<std::string>("name"),
          .folder = a.get<std::string>("folder"),
          .label = a.get<std::optional<std::string>>("label"),
          .gpu = a.get<bool>("gpu"),
          .tpu = a.get<bool>("tpu"),
          .no_internet = a.get<bool>("no_internet"),
          .machine_shape = a.get<std::optional<std::string>>("machine_shape")};
}

cli::Command declare(Runner<Options> runner) {
  using namespace cli;
  return command("add",
                 {
                     para("Add or overwrite a custom runtime configuration."),
                     kept({
                         "Examples:",
                         "  tovrin runtime add fast-gpu --gpu --label \"GPU no-internet\" --no-internet",
                         "  tovrin runtime add p100 --gpu --machine-shape NvidiaTeslaP100",
                     }),
                 })
      .param(argument("NAME", "name"))
      .param(dir_option())
      .param(option({"--label"}, "label").describe("Human-readable label"))
      .param(flag({"--gpu"}, "gpu").describe("Enable GPU"))
      .param(flag({"--tpu"}, "tpu").describe("Enable TPU"))
      .param(flag({"--no-internet"}, "no_internet").describe("Disable internet inside the kernel"))
      .param(option({"--machine-shape"}, "machine_shape").describe("Specific hardware shape (advanced)"))
      .run(bind(&read, std::move(runner)));
}

}  // namespace commands::runtime::add
