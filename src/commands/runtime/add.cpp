#include "commands/runtime/add.h"

#include "base/exit.h"
#include "base/text.h"
#include "cli/errors.h"
#include "commands/guards.h"
#include "commands/runtime/view.h"
#include "project/runtime/machine.h"
#include "project/runtime/select.h"
#include "ui/messages.h"

namespace commands::runtime::add {

namespace {

using project::runtime::Accelerator;

std::string machine_of(Accelerator accelerator) {
  return accelerator == Accelerator::none ? "no accelerator" : "a " + std::string(project::runtime::accelerator_name(accelerator));
}

// The configuration the options ask for, its switches those of the machine a known shape
// picks; the reason it cannot be saved otherwise.
struct Built {
  project::runtime::RuntimeConfig config;
  std::optional<std::string> refused;
};

Built config_of(const Options& opts) {
  // Kaggle is sent the shape as saved: blanks would name no machine, or one it reads otherwise.
  if (opts.machine_shape && !opts.machine_shape->empty()) {
    const std::string shape = base::text::strip(*opts.machine_shape);
    if (shape.empty()) return {{}, "The machine shape '" + *opts.machine_shape + "' is blank: name one, or leave --machine-shape out."};
    if (shape != *opts.machine_shape) {
      return {{}, "The machine shape '" + *opts.machine_shape + "' has blanks around it: pass it as '" + shape + "'."};
    }
  }
  bool gpu = opts.gpu;
  bool tpu = opts.tpu;
  const std::optional<Accelerator> by_shape =
      opts.machine_shape ? project::runtime::shape_accelerator(*opts.machine_shape) : std::nullopt;
  if (by_shape) {
    if ((gpu && *by_shape != Accelerator::gpu) || (tpu && *by_shape != Accelerator::tpu)) {
      return {{}, "The machine shape " + base::text::strip(*opts.machine_shape) + " runs on " + machine_of(*by_shape) +
                      ", not on what " + (gpu ? "--gpu" : "--tpu") + " asks for: pass the one that matches it."};
    }
    gpu = *by_shape == Accelerator::gpu;
    tpu = *by_shape == Accelerator::tpu;
  }
  project::runtime::RuntimeConfig config({.label = opts.label && !opts.label->empty() ? *opts.label : opts.name,
                                          .enable_gpu = gpu,
                                          .enable_tpu = tpu,
                                          .machine_shape = opts.machine_shape,
                                          .enable_internet = !opts.no_internet});
  // --gpu and --no-gpu stand for the built-in runtimes: each keeps its accelerator.
  const Accelerator machine = project::runtime::accelerator_of(project::runtime::asked_by(config));
  if (const auto builtin = project::runtime::builtin_accelerator(opts.name); builtin && *builtin != machine) {
    return {{}, "'" + opts.name + "' is a built-in runtime for " + machine_of(*builtin) + ": it cannot be redefined for " +
                    machine_of(machine) + ". Give this one another name."};
  }
  return {config, std::nullopt};
}

}  // namespace

int run(const Options& opts) {
  if (opts.gpu && opts.tpu) throw cli::UsageError("--gpu and --tpu both choose the accelerator; pass only one.");
  fs::path folder = project_folder(opts.folder);
  require_project(folder);
  if (base::text::strip(opts.name).empty()) {
    ui::error("A runtime needs a name: '" + opts.name + "' has none.");
    return base::EXIT_FAILED;
  }
  const Built built = config_of(opts);
  if (built.refused) {
    ui::error(*built.refused);
    return base::EXIT_FAILED;
  }
  ensure_init(folder);
  project::runtime::add_or_update(folder, opts.name, built.config, warn);
  ui::ok("Runtime '" + opts.name + "' saved  (" + project::runtime::accel_label(built.config) + ")");
  ui::dim("Activate with:  tovrin runtime use " + opts.name);
  return base::EXIT_OK;
}

cli::Command declare(Runner<Options> runner) {
  using namespace cli;
  return command("add",
                 {
                     para("Add or overwrite a custom runtime configuration."),
                     kept({
                         "Examples:",
                         "  tovrin runtime add fast-gpu --gpu --label \"GPU no-internet\" --no-internet",
                         "  tovrin runtime add t4 --gpu --machine-shape NvidiaTeslaT4",
                     }),
                 })
      .param(argument("NAME", "name").to(&Options::name))
      .param(dir_option().to(&Options::folder))
      .param(option({"--label"}, "label").describe("Human-readable label").to(&Options::label))
      .param(flag({"--gpu"}, "gpu").describe("Enable GPU").to(&Options::gpu))
      .param(flag({"--tpu"}, "tpu").describe("Enable TPU").to(&Options::tpu))
      .param(flag({"--no-internet"}, "no_internet")
                 .describe("Disable internet inside the kernel")
                 .to(&Options::no_internet))
      .param(option({"--machine-shape"}, "machine_shape")
                 .describe("Specific hardware shape (advanced)")
                 .to(&Options::machine_shape))
      .run(bind(std::move(runner)));
}

}  // namespace commands::runtime::add
