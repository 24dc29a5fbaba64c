#include "commands/run/status.h"

namespace commands::status {

Options read(const cli::Context& ctx) {
  const cli::Args& a = ctx.args();
  return {.kernel_ref = a.get<std::optional<std::string>>("kernel_ref"),
          .folder = a.get<std::string>("folder"),
          .detail = a.get<bool>("detail")};
}

cli::Command declare(Runner<Options> runner) {
  using namespace cli;
  return command("status", {para("Show the current run status of a kernel.")})
      .param(argument("KERNEL_REF", "kernel_ref").optional())
      .param(dir_option())
      .param(flag({"--detail"}, "detail")
                 .describe("Also show hardware, timing and GPU quota (up to three extra API calls)"))
      .run(bind(&read, std::move(runner)));
}

}  // namespace commands::status
