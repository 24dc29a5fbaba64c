// A drawing thread for animations: calls a function at once and then at a fixed interval
// until stopped. Stopping wakes the thread and joins it, so nothing is drawn after stop().
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace term {

class Ticker {
 public:
  Ticker() = default;
  ~Ticker() { stop(); }
  Ticker(const Ticker&) = delete;
  Ticker& operator=(const Ticker&) = delete;

  /// Starts calling `tick(n)` with n = 0, 1, 2, … every `interval`. A tick that throws ends
  /// the drawing quietly (a terminal that went away is no reason to fail the work beneath).
  void start(std::chrono::milliseconds interval, std::function<void(unsigned)> tick);
  /// Ends the thread and waits for it; safe to call when not running.
  void stop();
  bool running() const { return thread_.joinable(); }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace term
