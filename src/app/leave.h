// Ending the process once a command is done.
#pragma once

namespace app {

/// Writes out everything still buffered (gathered log lines, the framework's streams, stdio)
/// and ends the process at once with `status`. A command may leave detached threads behind (a
/// muted log streamer blocked in a read, an abandoned status request, the shell's quota
/// refresher); tearing down statics under them could crash a finished command on its way out.
[[noreturn]] void leave(int status);

}  // namespace app
