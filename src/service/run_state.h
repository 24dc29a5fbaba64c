// The run-state vocabulary and the query of a kernel's current state.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/json.h"
#include "kaggle/types.h"

namespace service {

/// One lower-case word: "queued", "running", "complete", "error", "cancelling", "cancelled",
/// "unknown" ("timeout" from a wait), or any other word Kaggle reports, normalised.
using RunState = std::string;

/// Every cancel spelling Kaggle uses, by its normalised key.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 8> STATUS_ALIASES{{
    {"cancel_requested", "cancelling"},
    {"cancelrequested", "cancelling"},
    {"canceling", "cancelling"},
    {"cancelling", "cancelling"},
    {"cancel_acknowledged", "cancelled"},
    {"cancelacknowledged", "cancelled"},
    {"canceled", "cancelled"},
    {"cancelled", "cancelled"},
}};

/// The states that never change again.
inline constexpr std::array<std::string_view, 3> TERMINAL_STATES{"complete", "error", "cancelled"};

/// True when the state, in any form, is one of TERMINAL_STATES.
bool is_terminal(const base::Json& state);

/// What the service says of a run: its state, Kaggle's failure message ("" when none), the
/// running time when Kaggle reports it, and, from a wait, the seconds waited.
struct StatusRecord {
  RunState status = "unknown";
  std::string failure;
  base::Json run_time = nullptr;
  std::optional<double> elapsed;

  /// {"status", "failure", "run_time"} (and "elapsed" when set), in that order.
  base::Json to_json() const;
};

/// Kaggle's current state of the kernel "owner/slug", through the retrying runner.
/// Kaggle's failures (a missing kernel, a network failure) reach the caller.
StatusRecord kernel_status(const std::string& kernel_ref);

namespace detail {

/// A state in any form Kaggle writes it as a RunState word: trimmed and lower-cased, the part
/// after the last ".", "-" and blanks as "_", cancel spellings folded; null or "" is "unknown".
/// A value that is not text (a number) is taken as its JSON text.
RunState normalise_state(const base::Json& value);

/// The record for one answer of the client's status query.
StatusRecord parse_status(const kaggle::KernelStatus& answer);

}  // namespace detail

}  // namespace service
