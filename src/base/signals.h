// Ctrl-C and termination signals become a flag that blocking points check.
#pragma once

#include <chrono>

namespace base::signals {

/// Installs handlers for SIGINT, SIGTERM and SIGHUP (no restart of system calls, so blocking
/// reads return EINTR) and calls ignore_write_signals(). Safe to call more than once.
void install();
/// Ignores SIGPIPE and SIGXFSZ: a write to a reader that went away fails with EPIPE, and one
/// past the file-size limit (ulimit -f) with EFBIG, handled like a full disk instead of ending
/// the process with a half-written temp file behind.
void ignore_write_signals();
/// True once a stop signal arrived and has not been cleared.
bool interrupted();
/// Forgets a stop signal (the shell does so after returning to its prompt).
void clear();
/// Throws base::Abort (an interrupt) when a stop signal is pending.
void check();
/// Marks a stop signal as arrived, as the handler does (for tests and internal wake-ups).
void raise_interrupt();
/// A descriptor that becomes readable when a stop signal arrives; poll() on it beside
/// other descriptors to wake a blocking wait.
int wake_fd();
/// Sleeps up to `d`, waking when a stop signal arrives; throws base::Abort (an interrupt) then.
void sleep_interruptible(std::chrono::steady_clock::duration d);

}  // namespace base::signals
