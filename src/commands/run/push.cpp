#include "commands/run/push.h"

namespace commands::push {

Options read(const cli::Context& ctx) {
  const cli::Args& a = ctx.args();
  return {.folder = a.get<std::string>("folder"), .gpu = a.get<bool>("gpu"), .no_gpu = a.get<bool>("no_gpu")};
}

cli::Command declare(Runner<Options> runner) {
  using namespace cli;
  return command("push", {para("Push the local notebook or script to Kaggle and start a run.")})
      .param(dir_option())
      .param(flag({"--gpu"}, "gpu").describe("Override: enable GPU"))
      .param(flag({"--no-gpu"}, "no_gpu").describe("Override: disable GPU"))
      .run(bind(&read, std::move(runner)));
}

}  // namespace commands::push
