#include "term/ticker.h"

namespace term {

void Ticker::start(std::chrono::milliseconds interval, std::function<void(unsigned)> tick) {
  stop();
  stopping_ = false;
  thread_ = std::thread([this, interval, tick = std::move(tick)] {
    try {
      for (unsigned n = 0;; ++n) {
        tick(n);
        std::unique_lock lock(mutex_);
        if (wake_.wait_for(lock, interval, [this] { return stopping_; })) return;
      }
    } catch (...) {
      // Nothing may escape a thread; a failed frame only ends the animation.
    }
  });
}

void Ticker::stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

}  // namespace term
