/*
 * Keeps a steady and a wall time that move together, by sleep_for() or advance(), without real
 * waiting. One mutex guards the times, the sleep list and the hook.
 */
#include "support/fake_clock.h"

#include "base/signals.h"

namespace testing_support {

base::Clock::TimePoint FakeClock::now() const {
  std::lock_guard lock(mutex_);
  return steady_;
}

double FakeClock::wall_seconds() const {
  std::lock_guard lock(mutex_);
  return wall_;
}

void FakeClock::sleep_for(Duration d) {
  // Runs before any time passes, so a sleep it interrupts by throwing is not recorded.
  base::signals::check();
  std::function<void(double)> hook;
  {
    std::lock_guard lock(mutex_);
    double s = std::chrono::duration<double>(d).count();
    sleeps_.push_back(s);
    steady_ += d;
    wall_ += s;
    // Copied under the lock and called after it: elapsed() and a hook that calls advance() lock
    // the same mutex.
    hook = on_sleep_;
  }
  if (hook) hook(elapsed());
}

void FakeClock::advance(double seconds) {
  std::lock_guard lock(mutex_);
  steady_ += base::seconds(seconds);
  wall_ += seconds;
}

std::vector<double> FakeClock::sleeps() const {
  std::lock_guard lock(mutex_);
  return sleeps_;
}

double FakeClock::elapsed() const {
  std::lock_guard lock(mutex_);
  return std::chrono::duration<double>(steady_ - TimePoint{}).count();
}

void FakeClock::on_sleep(std::function<void(double elapsed)> hook) {
  std::lock_guard lock(mutex_);
  on_sleep_ = std::move(hook);
}

}  // namespace testing_support
