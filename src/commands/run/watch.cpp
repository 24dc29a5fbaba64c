#include "commands/run/watch.h"

namespace commands::watch {

Options read(const cli::Context& ctx) {
  const cli::Args& a = ctx.args();
  return {.kernel_ref = a.get<std::optional<std::string>>("kernel_ref"),
          .folder = a.get<std::string>("folder"),
          .interval = a.get<long long>("interval"),
          .timeout = a.get<long long>("timeout"),
          .on_timeout = a.get<std::string>("on_timeout"),
          .notify = a.get<bool>("notify")};
}

cli::Command declare(Runner<Options> runner) {
  using namespace cli;
  return command("watch", {para("Poll until a Kaggle kernel finishes, showing live status.")})
      .param(argument("KERNEL_REF", "kernel_ref").optional())
      .param(dir_option())
      .param(interval_option("Poll interval (seconds)"))
      .param(timeout_option("Give up after N seconds"))
      .param(on_timeout_option())
      .param(flag({"--notify"}, "notify").describe("Ring the terminal bell when the run ends, for any outcome"))
      .run(bind(&read, std::move(runner)));
}

}  // namespace commands::watch
