#include "commands/run/status.h"

namespace commands::status {

cli::Command declare(Runner<Options> runner) {
  using namespace cli;
  return command(HEAD)
      .param(argument("KERNEL_REF", "kernel_ref").optional().to(&Options::kernel_ref))
      .param(dir_option().to(&Options::folder))
      .param(flag({"--detail"}, "detail")
                 .describe("Also show hardware, timing and GPU quota (up to three extra API calls)")
                 .to(&Options::detail))
      .run(bind(std::move(runner)));
}

}  // namespace commands::status
