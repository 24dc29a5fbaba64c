// The full-terminal front ends the launchers open, each supplied from its own file so the
// shell and the dashboard can be connected independently.
#pragma once

#include "commands/front_ends.h"

namespace app {

/// The interactive shell behind a bare call and `repl`; empty while it is not built.
decltype(commands::FrontEnds::shell) shell_front_end();
/// The dashboard behind `ui`; empty while it is not built.
decltype(commands::FrontEnds::dashboard) dashboard_front_end();

}  // namespace app
