#include "commands/runtime/add.h"

#include "base/exit.h"
#include "base/json.h"
#include "commands/guards.h"
#include "commands/runtime/view.h"
#include "project/runtime/select.h"
#include "ui/messages.h"

namespace commands::runtime::add {

namespace {

// Every key, in the order runtime.json shows them; nothing is checked against known hardware.
base::Json config_of(const Options& opts) {
  base::Json config = base::Json::object();
  config["label"] = opts.label && !opts.label->empty() ? *opts.label : opts.name;
  config["enable_gpu"] = opts.gpu;
  config["enable_tpu"] = opts.tpu;
  config["machine_shape"] = opts.machine_shape ? base::Json(*opts.machine_shape) : base::Json(nullptr);
  config["enable_internet"] = !opts.no_internet;
  return config;
}

}  // namespace

int run(const Options& opts) {
  fs::path folder = project_folder(opts.folder);
  require_project(folder);
  ensure_init(folder);
  base::Json config = config_of(opts);
  project::runtime::add_or_update(folder, opts.name, config, warn);
  ui::ok("Runtime '" + opts.name + "' saved  (" + project::runtime::accel_label(config) + ")");
  ui::dim("Activate with:  tovrin runtime use " + opts.name);
  return base::EXIT_OK;
}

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
