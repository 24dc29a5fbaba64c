// Single key presses from the terminal, read on their own thread into a queue while the full
// screen is up. The terminal is in cbreak mode meanwhile: no echo, no line editing, but
// output processing and the signal keys stay, so Ctrl-C still interrupts the main thread.
#pragma once

#include <termios.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace dashboard {

/// Keys in typing order; the reader thread adds, the main thread takes without waiting.
class KeyQueue {
 public:
  void push(std::string key);
  /// The oldest key, or nothing when the queue is empty.
  std::optional<std::string> try_pop();

 private:
  std::mutex mutex_;
  std::deque<std::string> keys_;
};

/// A key is the character typed (a byte of 0x80 or above arrives as U+FFFD, one per byte),
/// "k" and "j" for the up and down arrows, "\x1b" for Escape alone, and "" for any other
/// sequence that begins with Escape.
class KeyReader {
 public:
  struct Options {
    int fd = 0;
    /// How long the thread waits for input before it looks at its stop flag again, when it
    /// cannot be woken at once (it normally is, so an idle reader costs nothing).
    std::chrono::milliseconds poll{200};
    /// How long an Escape waits for the rest of a key sequence.
    std::chrono::milliseconds escape{50};
    /// Told, on the reader thread, why reading stopped early (the terminal went away).
    std::function<void(const std::string&)> on_failure;
  };

  /// Puts `fd` into cbreak mode (when it is a terminal; otherwise no key ever arrives) and
  /// starts the reader thread. When the thread cannot start, the terminal's mode comes back
  /// before the failure passes on.
  explicit KeyReader(Options options);
  KeyReader() : KeyReader(Options{}) {}
  /// Stops the thread (waiting at most a second) and puts the terminal's saved mode back.
  ~KeyReader();
  KeyReader(const KeyReader&) = delete;
  KeyReader& operator=(const KeyReader&) = delete;

  KeyQueue& queue();

  /// What the reader thread shares with this object; it outlives a thread given up on.
  struct Shared;

 private:
  void leave_cbreak();

  std::shared_ptr<Shared> shared_;
  std::thread thread_;
  std::optional<termios> saved_;
};

}  // namespace dashboard
