// The palette of roles over both renderers, and the marking of data text as literal.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>

namespace ui {

/// Ends every hand-written colour.
inline constexpr std::string_view RESET = "\x1b[0m";

/// One role: the style name the styled renderer reads, and the plain renderer's sequence.
struct PaletteEntry {
  std::string_view rich;
  std::string_view ansi;
};

/// The ten roles, the only colours the program names.
inline constexpr std::array<std::pair<std::string_view, PaletteEntry>, 10> PALETTE = {{
    {"success", {"bold green", "\x1b[1;32m"}},
    {"warning", {"bold yellow", "\x1b[1;33m"}},
    {"failure", {"bold red", "\x1b[1;31m"}},
    {"info", {"cyan", "\x1b[36m"}},
    {"heading", {"bold", "\x1b[1m"}},
    {"muted", {"dim", "\x1b[2m"}},
    {"active", {"bold yellow", "\x1b[1;33m"}},
    {"pending", {"dim", "\x1b[2m"}},
    {"stopped", {"bold magenta", "\x1b[1;35m"}},
    {"plain", {"", ""}},
}};

/// The entry of `role`; a role the palette lacks takes "plain".
const PaletteEntry& palette_entry(std::string_view role);

/// `text` in `role` for the live renderer: "[name]text[/name]" under the styled renderer
/// (bare text for an empty style name); under the plain renderer the role's sequence, the
/// text and RESET when the role has one and colour is allowed for the stream being written
/// (the human stream outside the layer's own printers). Never escapes `text`.
std::string style(std::string_view role, std::string_view text);

/// Data text marked so the styled renderer shows it exactly as written (square brackets
/// and backslashes escaped); unchanged under the plain renderer.
std::string literal(std::string_view text);

}  // namespace ui
