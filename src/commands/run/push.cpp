#include "commands/run/push.h"

namespace commands::push {

cli::Command declare(Runner<Options> runner) {
  using namespace cli;
  return command(HEAD)
      .param(dir_option().to(&Options::folder))
      .param(flag({"--gpu"}, "gpu").describe("Override: enable GPU").to(&Options::gpu))
      .param(flag({"--no-gpu"}, "no_gpu").describe("Override: disable GPU").to(&Options::no_gpu))
      .run(bind(std::move(runner)));
}

}  // namespace commands::push
