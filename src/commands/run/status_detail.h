// What `status --detail` adds to a run's state: the machine, how long the run has been going,
// the GPU quota and the GPU-hours used since the push. Nothing is estimated: a fact whose
// source gave nothing is left out.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/json.h"
#include "service/kernels/list.h"
#include "service/run_state.h"
#include "state/paths.h"

namespace commands::status::detail {

/// The extras, each nothing when its source gave nothing.
struct StatusDetail {
  std::optional<service::kernels::DetailRow> row;  ///< the kernel's list row: its machine and last run
  std::optional<long long> running_seconds;        ///< only for a running kernel
  std::optional<state::paths::QuotaHours> quota_gpu;
  std::optional<double> gpu_hours_since_push;  ///< rounded to two decimals

  bool operator==(const StatusDetail&) const = default;
};

/// Keys in this order when present: "accelerator" (a machine shape that is not ""),
/// "last_run" (with the row; null when it names none), "running_seconds", "quota_gpu",
/// "gpu_hours_since_push".
base::Json to_json(const StatusDetail& detail);

/// Up to three requests (the kernel list twice, the quota once); a missing row, an unreadable
/// time or a failed quota request leaves its facts out. A refused sign-in ends the command.
StatusDetail status_detail(const std::string& kernel_ref, const service::StatusRecord& s,
                           const base::Clock& clock = base::system_clock());

/// The "Hardware", "Running" or "Last run", "GPU quota" and "This run" lines of the facts
/// that are there; nothing when there are none.
void print_status_detail(const StatusDetail& detail);

/// Seconds since the Unix epoch of an ISO-8601 date and time ("2024-05-01T10:00:00.000Z");
/// a time without an offset is UTC. Nothing for text that is not such a time.
std::optional<double> epoch_seconds(std::string_view iso);

/// "1h 2m", "2m 5s" or "42s": the largest two units of a running time.
std::string running_span(long long seconds);

}  // namespace commands::status::detail
