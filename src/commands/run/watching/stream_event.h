// A flag that is raised once and can be waited for, with the waits on an injected clock.
#pragma once

#include <condition_variable>
#include <mutex>

#include "base/clock.h"

namespace commands::watching {

class Event {
 public:
  /// Raises the flag and wakes every waiter; raising it again changes nothing.
  void set();
  bool is_set() const;

  /// Waits up to `d` for the flag and returns whether it is raised. On the process's real
  /// clock the wait ends as soon as the flag rises and throws base::Abort (an interrupt) on Ctrl-C; on
  /// any other clock (a test's) the wait is one sleep of that clock, which is how such a clock
  /// moves time.
  bool wait_for(base::Clock& clock, base::Clock::Duration d);

  /// Waits up to `d` of real time, whatever clock the caller uses (Ctrl-C as above).
  bool wait_real(base::Clock::Duration d);

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  bool set_ = false;
};

/// Raises the event when the scope ends, however it ends.
class RaiseOnExit {
 public:
  explicit RaiseOnExit(Event& event) : event_(event) {}
  ~RaiseOnExit() { event_.set(); }
  RaiseOnExit(const RaiseOnExit&) = delete;
  RaiseOnExit& operator=(const RaiseOnExit&) = delete;

 private:
  Event& event_;
};

}  // namespace commands::watching
