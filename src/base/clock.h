// Time behind an interface, so waits and deadlines can be driven by a fake clock in tests.
#pragma once

#include <chrono>

namespace base {

/// Steady time for deadlines and waits, wall time for display and stored stamps.
class Clock {
 public:
  using Duration = std::chrono::steady_clock::duration;
  using TimePoint = std::chrono::steady_clock::time_point;

  virtual ~Clock() = default;
  virtual TimePoint now() const = 0;
  /// Seconds since the Unix epoch (may have a fraction).
  virtual double wall_seconds() const = 0;
  /// Sleeps for `d`; wakes early and throws base::Abort (an interrupt) when a stop signal arrives.
  virtual void sleep_for(Duration d) = 0;

  /// Seconds elapsed since `start`, as a double.
  double seconds_since(TimePoint start) const {
    return std::chrono::duration<double>(now() - start).count();
  }
};

/// The process's real clock.
Clock& system_clock();

/// A duration from fractional seconds.
inline Clock::Duration seconds(double s) {
  return std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(s));
}

}  // namespace base
