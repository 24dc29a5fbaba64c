// The output layer's floor: which renderer is live, the process-wide flags (compact
// rendering, JSON mode), and the streams human lines and documents go to.
#pragma once

#include <string_view>

#include "term/stream.h"

namespace ui {

/// The styled renderer reads inline markup; the plain renderer writes hand-made SGR.
enum class Renderer { Plain, Styled };

/// Loads the output layer: ignores SIGPIPE (a reader that goes away becomes an EPIPE
/// failure of the write, never a silent death), chooses the renderer the build selected,
/// takes the compact flag from `TOVRIN_COMPACT` (any non-empty value, "0" included) and
/// leaves JSON mode off. Standard streams need no re-encoding here: we always write UTF-8.
/// Runs again when called again (tests); the program calls it once at start.
void init();

/// The name of the variable read once by init().
inline constexpr std::string_view ENV_COMPACT = "TOVRIN_COMPACT";

/// The live renderer, and whether it is the styled one.
Renderer renderer();
bool is_rich();

void set_compact(bool enabled = true);
bool is_compact();
/// Standard output is reserved for JSON documents (see ui/json.h for the switch).
bool is_json();

/// The process's standard output and error as they are bound now.
term::Stream& standard_output();
term::Stream& standard_error();
/// Where human output belongs: standard error in JSON mode, else standard output.
term::Stream& human();

/// Whether the plain renderer may colour text for standard output: `NO_COLOR` present
/// says no, a non-empty `FORCE_COLOR` says yes, otherwise whether it is a terminal.
bool supports_color();
/// The same decision for any stream: each line's colour is decided for where it goes.
bool supports_color(const term::Stream& stream);

}  // namespace ui
