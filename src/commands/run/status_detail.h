// What `status --detail` adds to a run's state: the machine, how long the run has been going,
// the GPU quota and the GPU-hours used since the push. Nothing is estimated: a fact whose
// source gave nothing is left out.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/json.h"
#include "service/run_state.h"

namespace commands::status::detail {

/// The extras, keys in this order when present: "accelerator", "last_run", "running_seconds",
/// "quota_gpu", "gpu_hours_since_push". Up to three requests (the kernel list twice, the
/// quota once); a missing row, an unreadable time or a failed quota request leaves its keys
/// out. A refused sign-in ends the command.
base::Json status_detail(const std::string& kernel_ref, const service::StatusRecord& s,
                         const base::Clock& clock = base::system_clock());

/// The "Hardware", "Running" or "Last run", "GPU quota" and "This run" lines of the extras
/// that are there; nothing for an empty map.
void print_status_detail(const base::Json& extras);

/// Seconds since the Unix epoch of an ISO-8601 date and time ("2024-05-01T10:00:00.000Z");
/// a time without an offset is UTC. Nothing for text that is not such a time.
std::optional<double> epoch_seconds(std::string_view iso);

/// "1h 2m", "2m 5s" or "42s": the largest two units of a running time.
std::string running_span(long long seconds);

}  // namespace commands::status::detail
