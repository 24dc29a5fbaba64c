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

/// The state of a run: one of the words this program names, or any other word Kaggle reports,
/// normalised, kept as its text. `word()` is what is shown and written out.
class RunState {
 public:
  /// "queued", "running", "complete", "error", "cancelling", "cancelled", "unknown", "timeout"
  /// (a wait's deadline passed), or Other.
  enum class Kind { Queued, Running, Complete, Error, Cancelling, Cancelled, Unknown, Timeout, Other };

  RunState() = default;  ///< "unknown"
  /// The kind's own word; Other has none and is made only by from_word.
  explicit RunState(Kind kind);
  /// An already-normalised word: a named one gives its kind, any other word is Other with its text.
  static RunState from_word(std::string word);
  /// Other, with `word` as its text whatever it reads.
  static RunState other(std::string word) { return {Kind::Other, std::move(word)}; }

  Kind kind() const { return kind_; }
  const std::string& word() const { return word_; }

  bool operator==(const RunState&) const = default;

 private:
  RunState(Kind kind, std::string word) : kind_(kind), word_(std::move(word)) {}

  Kind kind_ = Kind::Unknown;
  std::string word_ = "unknown";
};

/// Every cancel spelling Kaggle uses, by its normalised key.
inline constexpr std::array<std::pair<std::string_view, RunState::Kind>, 8> STATUS_ALIASES{{
    {"cancel_requested", RunState::Kind::Cancelling},
    {"cancelrequested", RunState::Kind::Cancelling},
    {"canceling", RunState::Kind::Cancelling},
    {"cancelling", RunState::Kind::Cancelling},
    {"cancel_acknowledged", RunState::Kind::Cancelled},
    {"cancelacknowledged", RunState::Kind::Cancelled},
    {"canceled", RunState::Kind::Cancelled},
    {"cancelled", RunState::Kind::Cancelled},
}};

/// The states that never change again.
inline constexpr std::array<RunState::Kind, 3> TERMINAL_STATES{RunState::Kind::Complete, RunState::Kind::Error,
                                                               RunState::Kind::Cancelled};

/// True when the state is one of TERMINAL_STATES.
bool is_terminal(const RunState& state);

/// The status requests of a wait that failed in a row, and what the last of them said.
struct FailedPolls {
  int count = 0;     ///< 0: the last request was answered
  std::string last;  ///< the last failure's text ("500 Internal Server Error: Internal error")

  bool operator==(const FailedPolls&) const = default;
};

/// What the service says of a run: its state, Kaggle's failure message ("" when none), the
/// running time when Kaggle reports it, and, from a wait, the seconds waited and the status
/// requests that had failed in a row when it ended.
struct StatusRecord {
  RunState status;
  std::string failure;
  std::optional<kaggle::Seconds> run_time;
  std::optional<double> elapsed;
  FailedPolls failed_polls;

  /// {"status", "failure", "run_time"} (and "elapsed" when set), in that order.
  base::Json to_json() const;
};

/// Seconds as text: a whole number without a fraction ("42"), a fractional one as Python
/// writes it ("12.5", "60.0").
std::string seconds_text(const kaggle::Seconds& seconds);

/// Kaggle's current state of the kernel "owner/slug", through the retrying runner; with
/// `within_seconds`, the question and its repeats end by then, answered or not. `paced`: the
/// caller asks again on its own cadence, and a 429 reaches it at once, with its Retry-After.
/// Kaggle's failures (a missing kernel, a network failure) reach the caller.
StatusRecord kernel_status(const std::string& kernel_ref, std::optional<double> within_seconds = std::nullopt,
                           bool paced = false);

namespace detail {

/// A state in any form Kaggle writes it as a RunState: trimmed and lower-cased, the part
/// after the last ".", "-" and blanks as "_", cancel spellings folded; "" is "unknown".
RunState normalise_state(std::string_view text);

/// The record for one answer of the client's status query.
StatusRecord parse_status(const kaggle::KernelStatus& answer);

}  // namespace detail

}  // namespace service
