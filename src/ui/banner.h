// The wordmark, coloured for the root command's help text and for the shell's header.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

/// One colour per row, top to bottom (xterm 256 colours 31, 37, 43, 79, 114, 150).
inline constexpr std::array<std::string_view, 6> BANNER_RAMP = {
    "\x1b[38;5;31m", "\x1b[38;5;37m",  "\x1b[38;5;43m",
    "\x1b[38;5;79m", "\x1b[38;5;114m", "\x1b[38;5;150m"};
inline constexpr std::array<std::string_view, 6> BANNER_RAMP_RICH = {
    "color(31)", "color(37)", "color(43)", "color(79)", "color(114)", "color(150)"};

/// The root command's help text: the framework's keep-as-is marker ("\b" and a line
/// end), the wordmark, the name line and the two sentences, ending with a line end.
std::string banner();
/// The wordmark, each row in its ramp colour when standard output may be coloured.
std::string banner_art();
/// The rows in markup of their ramp colours under the styled renderer, else bare.
std::vector<std::string> banner_markup();
/// Columns the widest row of the wordmark takes.
size_t banner_width();

}  // namespace ui
