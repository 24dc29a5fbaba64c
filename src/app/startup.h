// Package initialisation: runs once per process before any command code.
#pragma once

namespace app {

/// Publishes the version and runs the one-time legacy-profile import. Ordinary failures are
/// swallowed silently; a Ctrl-C or an exit request passes through. Runs at most once.
void startup();

}  // namespace app
