// The header the shell prints once before its first prompt: the wordmark between decorative
// gutters (or the name alone on a narrow terminal), the version, what is known locally about
// the account, where the user stands with the one command to type next, and the key legend.
// Built from local files only, complete before its first line is printed.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/session.h"

namespace shell::repl {

/// Gutter patterns, read from the outside in; wordmark row i takes pattern i modulo 6.
inline constexpr std::array<std::string_view, 6> TRACE_ROWS = {
    "┄───────────◦", "┄────▪───◦", "┄─────────────◦", "┄──────◦", "┄────────▪──◦", "┄──────────◦",
};
/// The gutter glyphs drawn in the accent colour.
inline constexpr std::string_view TRACE_NODES = "◦▪";
/// The narrowest gutter field, in columns, that gets a pattern.
inline constexpr int TRACE_MIN = 8;

/// Prints the header; when building it fails, the one muted line of plain_banner() instead.
void greet(const Session& session);
/// The styled header, one markup line per row.
std::vector<std::string> header_markup(const Session& session);
/// The narrow header as plain text (never printed; its wording is the styled one's).
std::vector<std::string> header_lines(const Session& session);

/// True when the terminal has room for the wordmark and a column on each side.
bool room_for_art();
/// The (left, right) gutters of wordmark row `row`: left exactly `left_w` columns, right
/// `right_w` - 1, each showing as much of the pattern as fits, or blanks when too narrow.
std::pair<std::string, std::string> side_panels(int row, int left_w, int right_w);
/// The gutter text styled glyph by glyph (nodes in the accent, rules muted, blanks bare).
std::string style_trace(std::string_view text);
/// The signed-in user name and "GPU {h}h left", each only when known locally.
std::vector<std::string> state_segments();
/// "<label> — try:  execute|init", or the line for a shell without a project.
std::string next_step_line(const Session& session);
/// The next-step line with the situation muted and the command to type in the accent.
std::string style_next_step(std::string_view line);
/// "tovrin 0.10.2 — 'help' for builtins, 'exit' to leave."
std::string plain_banner();

}  // namespace shell::repl
