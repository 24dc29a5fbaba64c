// Run-state badges (glyph, colour role and label) and the lines of a watched run.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace ui {

struct Badge {
  std::string_view glyph;
  std::string_view role;
  std::string_view label;
};

/// Every run state's badge, keyed by the normalised state word.
inline constexpr std::array<std::pair<std::string_view, Badge>, 10> BADGES = {{
    {"complete", {"✓", "success", "complete"}},
    {"running", {"●", "active", "running"}},
    {"queued", {"○", "pending", "queued"}},
    {"new_script", {"○", "pending", "new script"}},
    {"error", {"✗", "failure", "error"}},
    {"timeout", {"⏱", "failure", "timeout"}},
    {"cancelling", {"◐", "warning", "cancelling"}},
    {"cancel_requested", {"◐", "warning", "cancelling"}},
    {"cancelled", {"■", "stopped", "cancelled"}},
    {"unknown", {"?", "muted", "unknown"}},
}};

/// The key of a state word: trimmed, lower-cased, "-" and blanks turned into "_".
std::string badge_key(std::string_view status);

/// "glyph label" in the badge's role (label marked literal). A state the table lacks gets
/// "●" in the muted role, labelled with its key ("unknown" when the key is empty).
std::string status_badge(std::string_view status);

/// "\n  Status:   <badge>" on the human stream.
void status_line(std::string_view status);
/// "  [HH:MM:SS]  <badge>" and, when `waited` is given, "  (waited Ns)" with the seconds
/// rounded half to even. An absent or empty `timestamp` is the local time now.
void tick_line(std::string_view status, std::optional<double> waited = std::nullopt,
               std::optional<std::string> timestamp = std::nullopt);
/// "\n  [HH:MM:SS]  <badge>": a state change noticed while the log streams.
void transition_line(std::string_view status,
                     std::optional<std::string> timestamp = std::nullopt);
/// "  <text>" in the muted role: a line the tracker cell wrote into the kernel's log.
void tracker_line(std::string_view text);

}  // namespace ui
