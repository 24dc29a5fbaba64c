// A clock whose sleeps advance time at once and are recorded.
#pragma once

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

 private:
  mutable std::mutex mutex_;
  TimePoint steady_{};
  double wall_;
  std::vector<double> sleeps_;
};

}  // namespace testing_support
