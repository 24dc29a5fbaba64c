#include "commands/run/watch.h"

namespace commands::watch {

cli::Command declare(Runner<Options> runner) {
  using namespace cli;
  return command(HEAD)
      .param(argument("KERNEL_REF", "kernel_ref").optional().to(&Options::kernel_ref))
      .param(dir_option().to(&Options::folder))
      .param(interval_option("Poll interval (seconds)").to(&Options::interval))
      .param(timeout_option("Give up after N seconds").to(&Options::timeout))
      .param(on_timeout_option().to(&Options::on_timeout))
      .param(flag({"--notify"}, "notify")
                 .describe("Ring the terminal bell when the run ends, for any outcome")
                 .to(&Options::notify))
      .run(bind(std::move(runner)));
}

}  // namespace commands::watch
