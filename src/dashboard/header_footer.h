// The top and bottom rows of the dashboard: who and where on the header, the quota and the
// key map on the footer.
#pragma once

#include <optional>
#include <string>

#include "dashboard/state.h"
#include "term/widgets.h"

namespace dashboard {

/// "tovrin 0.10.2" (the name in bold) on the left, "{user}   project: {folder name}" in the
/// middle ("—" for either when unknown; cut first when space runs out), the clock on the
/// right: `now` when given, else the local time now as clock_text shows it.
term::Panel render_header(const Snapshot& state, const std::optional<std::string>& now = std::nullopt);

/// The quota line on the left (cut when space runs out) and KEY_HINTS, dim, on the right.
term::Panel render_footer(const Snapshot& state);

/// A moment (seconds since the epoch) as the header's clock shows it: local HH:MM:SS.
std::string clock_text(double wall_seconds);

namespace detail {
/// The last component of the project folder ("" for the root), "—" without a project.
std::string project_name(const std::optional<std::filesystem::path>& project);
}  // namespace detail

}  // namespace dashboard
