#include "dashboard/event.h"

namespace dashboard {

void Event::set() {
  {
    std::lock_guard lock(mutex_);
    set_ = true;
  }
  changed_.notify_all();
}

void Event::clear() {
  std::lock_guard lock(mutex_);
  set_ = false;
}

bool Event::is_set() const {
  std::lock_guard lock(mutex_);
  return set_;
}

bool Event::wait_for(base::Clock::Duration d) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, d, [this] { return set_; });
}

namespace {

class RealPace final : public Pace {
 public:
  base::Clock::TimePoint now() const override { return std::chrono::steady_clock::now(); }
  bool wait(const Event& event, base::Clock::Duration d) override { return event.wait_for(d); }
};

}  // namespace

Pace& real_pace() {
  static RealPace pace;
  return pace;
}

}  // namespace dashboard
