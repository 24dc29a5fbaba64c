#include "commands/run/push.h"

#include "commands/ending.h"
#include "commands/guards.h"
#include "commands/run/pushing.h"
#include "commands/run/runtime_choice.h"
#include "commands/run/watching/pipeline_steps.h"
#include "project/kernel_metadata.h"
#include "project/runtime/machine.h"
#include "project/runtime/select.h"
#include "service/kaggle_text.h"
#include "service/quota_cache.h"
#include "ui/json.h"
#include "ui/messages.h"

namespace commands::push {

int run(const Options& opts) {
  ui::header("Push Kernel → Kaggle");
  const fs::path folder_path = project_folder(opts.folder);
  const fs::path meta_path = require_project(folder_path);
  project::KernelMetadata meta = project::kernel_metadata::read_file(meta_path);
  // The check sees the file as it is: an incoherent file is refused before a flag rewrites it.
  require_coherent_metadata(meta, folder_path);
  require_readable_switches(meta);  // as Kaggle would, before a flag rewrites the file
  require_text_shape(meta);
  // One run of the project at a time: the repair below must not take another run's tracker for a leftover.
  const auto hold = watching::hold_project(folder_path, base::system_clock());
  if (opts.gpu || opts.no_gpu) {
    // The machine as execute's --gpu/--no-gpu sets it, so the request says what the GPU line shows.
    const bool on = opts.gpu && !opts.no_gpu;  // --no-gpu wins when both are given
    meta = project::runtime::apply_accelerator(folder_path, meta, flag_runtime(folder_path, on));
  }

  // A notebook a killed run left instrumented is put back before it is uploaded.
  watching::repair_leftover_tracker(folder_path, meta);
  const std::string kernel_ref = meta.id().shown();  // the check above found one
  // The machine Kaggle runs: a shape it knows decides over the switches.
  const bool gpu = project::runtime::accelerator_of(project::runtime::asked_by(meta)) == project::runtime::Accelerator::gpu;
  ui::info("Kernel:  " + kernel_ref);
  ui::info(std::string("GPU:     ") + (gpu ? "✓" : "✗"));

  const service::PushRecord pushed = pushing::push(folder_path, meta, "Pushing " + folder_path.filename().string() + "…");
  service::remember_quota_at_push(kernel_ref);
  const std::string pushed_ref = watching::answered_ref(pushed.ref, kernel_ref);

  base::Json payload = {{"ref", pushed_ref}, {"gpu", gpu}};
  if (!pushed.refused.empty()) {
    base::Json refused = base::Json::array();
    const service::KaggleText text;  // the credentials read once for them all
    for (const auto& item : pushed.refused) {
      refused.push_back({{"kind", std::string(refused_kind(item.source))}, {"name", text.masked(item.name)}});
    }
    payload["refused"] = refused;
  }
  ui::data(payload, {.command = "push"});
  pushing::note_other_kernel(pushed_ref, kernel_ref, false);
  ui::ok("Pushed — Kaggle is queuing:  " + pushed_ref);
  ui::info("Watch:  tovrin watch");
  ui::info("Pull:   tovrin pull");
  return 0;
}

cli::Command declare(Runner<Options> runner) {
  using namespace cli;
  return command(HEAD)
      .param(dir_option().to(&Options::folder))
      .param(flag({"--gpu"}, "gpu").describe("Override: enable GPU").to(&Options::gpu))
      .param(flag({"--no-gpu"}, "no_gpu").describe("Override: disable GPU").to(&Options::no_gpu))
      .run(bind(std::move(runner)));
}

}  // namespace commands::push
