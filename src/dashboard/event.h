// Events the dashboard's threads wait on, and the time those waits are measured in.
#pragma once

#include <condition_variable>
#include <mutex>

#include "base/clock.h"

namespace dashboard {

/// A flag threads can wait on: setting it wakes every waiter, and it stays set until cleared.
class Event {
 public:
  void set();
  void clear();
  bool is_set() const;
  /// Waits up to `d` for the flag; true when it is set.
  bool wait_for(base::Clock::Duration d) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool set_ = false;
};

/// The time the workers keep: a steady clock for deadlines, and waits on events that end
/// early when the event is set. Never interrupted by Ctrl-C, which belongs to the main thread.
class Pace {
 public:
  virtual ~Pace() = default;
  virtual base::Clock::TimePoint now() const = 0;
  /// Waits up to `d` for `event`; true when it is set.
  virtual bool wait(const Event& event, base::Clock::Duration d) = 0;
};

/// Real time.
Pace& real_pace();

}  // namespace dashboard
