#include "commands/paths/set.h"

namespace commands::paths::set {

int run(const Options&) { not_built("paths set"); }

Options read(const cli::Context& ctx) {
  const cli::Args& a = ctx.args();
  return {.key = a.get<std::string>("key"),
          .path = a.get<std::string>("path"),
          .kernel = a.get<std::optional<std::string>>("kernel")};
}

cli::Command declare(Runner<Options> runner) {
  using namespace cli;
  return command("set",
                 {
                     para("Set a local storage path."),
                     kept({"Keys:  output_dir  |  datasets_dir  |  notebooks_dir"}),
                     kept({
                         "Examples:",
                         "  tovrin paths set output_dir ~/ml/outputs",
                         "  tovrin paths set datasets_dir D:\\data\\kaggle          (Windows)",
                         "  tovrin paths set output_dir ~/ml/out --kernel kestrel/model",
                     }),
                 })
      .param(argument("KEY", "key"))
      .param(argument("PATH", "path"))
      .param(option({"--kernel"}, "kernel").describe("Apply only to this kernel ref"))
      .run(bind(&read, std::move(runner)));
}

}  // namespace commands::paths::set
