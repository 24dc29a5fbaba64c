/*
 * Raises a mutex-guarded flag and waits for it, either in short real-time slices that can notice
 * Ctrl-C or as one sleep of an injected clock.
 */
#include "commands/run/watching/stream_event.h"

#include <algorithm>
#include <chrono>

#include "base/signals.h"

namespace commands::watching {

namespace {

// Short slices, so a Ctrl-C is noticed within a tenth of a second.
constexpr auto kSlice = std::chrono::milliseconds(100);

}  // namespace

void Event::set() {
  {
    std::lock_guard lock(mutex_);
    set_ = true;
  }
  cv_.notify_all();
}

bool Event::is_set() const {
  std::lock_guard lock(mutex_);
  return set_;
}

bool Event::wait_for(base::Clock& clock, base::Clock::Duration d) {
  if (&clock == &base::system_clock()) return wait_real(d);
  if (is_set()) return true;
  clock.sleep_for(std::max(d, base::Clock::Duration::zero()));
  return is_set();
}

bool Event::wait_real(base::Clock::Duration d) {
  const auto deadline = std::chrono::steady_clock::now() + d;
  std::unique_lock lock(mutex_);
  // The flag is tested before the deadline, so a zero wait still reports a raised one.
  // Undisturbed, a 250 ms wait sleeps in slices of about 100, 100 and 50 ms.
  while (!set_) {
    base::signals::check();
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    cv_.wait_for(lock, std::min<std::chrono::steady_clock::duration>(deadline - now, kSlice));
  }
  return true;
}

}  // namespace commands::watching
