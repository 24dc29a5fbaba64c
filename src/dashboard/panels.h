// The three body panels of the dashboard and the frame around them, drawn from a snapshot:
// pure functions, no locking, no input or output.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "dashboard/state.h"
#include "term/widgets.h"

namespace dashboard {

/// The rows [first, last) of `count` notebook rows that a pane of `height` rows shows: all of
/// them without a positive height or when they fit, else `height` rows with the highlighted
/// one height/2 rows below the first, stopping at either end of the list.
std::pair<int, int> notebook_window(int count, int selected, std::optional<int> height);

/// "notebooks (N)": one row per shown notebook, ">" on the highlighted row (drawn in reverse
/// video), "●" on the attached one, then the ref ("—" when it has none); "No notebooks yet."
/// in dim without rows.
term::Panel render_notebooks(const Snapshot& state, std::optional<int> height = std::nullopt);

/// "run": kernel, state and stream, then failure, stopped and last error when there are any.
term::Panel render_run(const Snapshot& state);

/// "logs", "logs — {ref}" when attached, with "  (paused)" when not following: the newest
/// `height` lines, one row each; "No output yet." in dim without lines.
term::Panel render_logs(const Snapshot& state, std::optional<int> height = std::nullopt);

/// The whole frame: header and footer three rows each, between them the notebook pane (a
/// third of the width) beside the run panel (RUN_PANEL_HEIGHT rows) above the log pane.
term::Region build_layout(const Snapshot& state, const std::optional<std::string>& now = std::nullopt,
                          std::optional<int> log_height = std::nullopt,
                          std::optional<int> notebook_height = std::nullopt);

namespace detail {
/// A log entry as one screen row: each line end inside it shown as term::LINE_BREAK_MARK, and
/// on each line only what follows its last carriage return (what a terminal would have left
/// showing).
std::string one_row(std::string_view line);
}  // namespace detail

}  // namespace dashboard
