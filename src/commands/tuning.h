// Tuning constants the run commands read.
#pragma once

#include <array>
#include <string_view>
#include <utility>

namespace commands {

/// Display names of Kaggle machine shapes on the hardware line of `status --detail`; a shape
/// not listed is shown as it is.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 3> SHAPE_NAMES = {{
    {"NvidiaTeslaT4", "T4 GPU"},
    {"NvidiaTeslaP100", "P100 GPU"},
    {"Tpu1VmV38", "TPU v3-8"},
}};
/// Seconds `logs --follow` waits between attempts, one step further per attempt in a row that
/// brought nothing new; the last step repeats.
inline constexpr std::array<int, 5> FOLLOW_BACKOFF = {2, 5, 10, 20, 30};
/// Failed stream attempts in a row after which `logs --follow` asks whether the run goes on.
inline constexpr int FOLLOW_MAX_FAILURES = 5;
/// Unanswered "is it still running?" questions `logs --follow` accepts before it stops.
inline constexpr int FOLLOW_STATUS_GRACE = 3;
/// Most seconds between a push and the start of its watch (never more than half the time left).
inline constexpr int PUSH_SETTLE_SECONDS = 5;
/// Seconds `execute`'s log streamer waits before attaching again after a clean end of stream.
inline constexpr std::array<int, 3> STREAM_REATTACH_BACKOFF = {2, 5, 10};
/// Seconds the final drain of `execute` waits for its streamer thread.
inline constexpr double STREAM_JOIN_SECONDS = 2.0;

}  // namespace commands
