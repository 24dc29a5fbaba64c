// Holding the terminal for one prompt: raw mode (taken back on every way out), bracketed
// paste, and the signals that matter meanwhile: window changes, stop (Ctrl-Z, or a stop from
// outside) and continue.
#pragma once

#include <termios.h>

namespace term::editor {

/// Raw input on `fd` for the life of the object: no line buffering, no echo, and Ctrl-C,
/// Ctrl-Z and Ctrl-\ arrive as keys instead of signals. Output processing is left on. The
/// saved settings come back on destruction, on a stop signal, and around `suspend()`.
/// Does nothing when `fd` is no terminal.
class RawMode {
 public:
  RawMode(int in_fd, int out_fd);
  ~RawMode();
  RawMode(const RawMode&) = delete;
  RawMode& operator=(const RawMode&) = delete;

  bool active() const { return active_; }
  /// Puts the raw settings back (after the process was continued).
  void reapply();
  /// Hands the terminal back, stops the process group as Ctrl-Z would in a line-mode
  /// program, and takes the terminal again once continued.
  void suspend();

 private:
  void restore();
  int in_fd_;
  int out_fd_;
  bool active_ = false;
  termios saved_ {};
  termios raw_ {};
};

/// Watches SIGWINCH and SIGCONT while it lives (earlier handlers come back afterwards).
class SignalWatch {
 public:
  SignalWatch();
  ~SignalWatch();
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

  /// Readable when a watched signal arrived.
  int fd() const;
  struct Events {
    bool resized = false;
    bool continued = false;
  };
  /// The signals that arrived since the last call.
  Events take();
};

}  // namespace term::editor
