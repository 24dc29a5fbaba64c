// The execute pipeline behind `execute` and `run`: from a project folder to a finished,
// reported run — checks, runtime, banner, tracker, push, watch, outcome, downloads, report.
#pragma once

#include <optional>
#include <string>

#include "base/clock.h"
#include "commands/run/watching/run_version.h"

namespace commands::watching {

struct PipelineSettings {
  std::string folder = ".";                ///< the `--dir` value
  std::optional<std::string> notebook;     ///< a notebook or script to copy into the project first
  std::optional<std::string> rt_name;      ///< `--runtime`
  std::optional<bool> gpu;                 ///< `--gpu` / `--no-gpu`
  std::optional<std::string> output_dir;   ///< instead of the per-kernel output folder
  long long interval = 15;                 ///< seconds between status polls
  long long timeout = 3600;                ///< the whole run's budget, counted from before the upload
  bool pull_nb = false;                    ///< also download the kernel source Kaggle saved
  bool no_pull = false;                    ///< download nothing after the run
  std::string on_timeout = "warn";         ///< "warn" or "cancel"
  bool stream_logs = true;                 ///< live log beside polling, or status ticks only
  bool cell_report = true;                 ///< instrument the notebook and print the per-cell report
  std::string title;                       ///< the banner's heading
  std::string success_message;             ///< the line of a completed run
  bool notify = false;                     ///< ring the bell when the run ends
  base::Clock* clock = nullptr;            ///< deadline and pauses; the system clock when null
  CheckBudget checks;                      ///< what the questions about the run's version may cost
};

/// Runs the pipeline and returns 0 after a completed run; every other ending is a process
/// exit raised inside (1 refusals and failed runs, 124 a wait that timed out, 2 a usage error)
/// or a failure reported by the front door. The user's notebook is back as it was, byte for
/// byte, before the watch starts, however the upload ends.
int run_pipeline(const PipelineSettings& settings);

/// The pause between an upload and the first status request: 5 seconds, but never
/// more than half the time left before `deadline`, and none once it has passed.
void settle_after_push(base::Clock& clock, base::Clock::TimePoint deadline);

}  // namespace commands::watching
