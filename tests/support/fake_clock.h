// A clock whose sleeps advance time at once and are recorded.
#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "base/clock.h"

namespace testing_support {

class FakeClock final : public base::Clock {
 public:
  explicit FakeClock(double wall = 1'700'000'000.0) : wall_(wall) {}

  TimePoint now() const override;
  double wall_seconds() const override;
  void sleep_for(Duration d) override;

  /// Moves both clocks forward.
  void advance(double seconds);
  /// Every sleep asked for, in seconds, in order.
  std::vector<double> sleeps() const;
  /// Seconds the steady clock has moved since it was made.
  double elapsed() const;
  /// Called after every sleep, outside the clock's lock, with elapsed(): a test's script of
  /// what happens at which time.
  void on_sleep(std::function<void(double elapsed)> hook);

 private:
  mutable std::mutex mutex_;
  TimePoint steady_{};
  double wall_;
  std::vector<double> sleeps_;
  std::function<void(double)> on_sleep_;
};

}  // namespace testing_support
