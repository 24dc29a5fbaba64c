#include "commands/run/watching/quiet_watch.h"

#include <algorithm>

namespace commands::watching {

namespace {

using Steady = std::chrono::steady_clock;

Steady::duration real(double seconds) {
  return std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(std::max(0.0, seconds)));
}

}  // namespace

QuietWatch::QuietWatch(std::string kernel_ref, QuietBounds bounds)
    : bounds_(bounds),
      asker_(std::move(kernel_ref)),
      last_brought_(Steady::now().time_since_epoch().count()),
      thread_([this] { body(); }) {}

QuietWatch::~QuietWatch() {
  {
    std::lock_guard lock(mutex_);
    stopping_.store(true);
  }
  cv_.notify_all();
  thread_.join();
}

void QuietWatch::brought() { last_brought_.store(Steady::now().time_since_epoch().count(), std::memory_order_relaxed); }

QuietWatch::Attempt::Attempt(QuietWatch& watch, service::StreamStop& stop) : watch_(watch) {
  {
    std::lock_guard lock(watch_.mutex_);
    watch_.stop_ = &stop;
    watch_.opened_at_ = Steady::now();
    watch_.gave_up_ = false;
  }
  watch_.cv_.notify_all();
}

QuietWatch::Attempt::~Attempt() {
  std::lock_guard lock(watch_.mutex_);
  watch_.stop_ = nullptr;
}

bool QuietWatch::gave_up() const {
  std::lock_guard lock(mutex_);
  return gave_up_;
}

bool QuietWatch::ended() const {
  std::lock_guard lock(mutex_);
  return ended_;
}

bool QuietWatch::queued() const {
  std::lock_guard lock(mutex_);
  return queued_;
}

void QuietWatch::pause(base::Clock& clock, base::Clock::Duration d) { over_.wait_for(clock, d); }

Steady::time_point QuietWatch::quiet_since() const {
  const Steady::time_point brought{Steady::duration(last_brought_.load(std::memory_order_relaxed))};
  return stop_ ? std::max(brought, opened_at_) : brought;
}

void QuietWatch::judge_attempt(Steady::time_point now) {
  if (!stop_ || stop_->requested()) return;
  const bool answered = stop_->answered();
  if (ended_) {
    // An answered stream may be bringing the log's end: it has a moment to do so by itself.
    if (answered && now < std::max(ended_at_, quiet_since()) + real(bounds_.end_grace)) return;
  } else if (queued_ || answered || now < opened_at_ + real(bounds_.first)) {
    // Kaggle holds a queued run's request until a worker takes it; an answered stream that
    // brings nothing is a run printing nothing.
    return;
  }
  gave_up_ = !answered;
  stop_->request();
}

void QuietWatch::ask(std::unique_lock<std::mutex>& lock) {
  last_asked_ = Steady::now();
  lock.unlock();
  std::optional<service::StatusRecord> answer;
  try {
    answer = asker_.ask(real(bounds_.answer), [this] { return stopping_.load(); });
  } catch (...) {
    // Failed, refused or interrupted: it says nothing. Nothing may leave a thread.
  }
  lock.lock();
  if (answer) {
    using Kind = service::RunState::Kind;
    queued_ = answer->status.kind() == Kind::Queued;
    if (service::is_terminal(answer->status) && !ended_) {
      ended_ = true;
      ended_at_ = Steady::now();
      over_.set();
    }
  }
  judge_attempt(Steady::now());
}

void QuietWatch::body() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    const auto now = Steady::now();
    Steady::time_point next = now + real(bounds_.every);
    if (ended_) {
      judge_attempt(now);
      if (stop_ && !stop_->requested()) next = std::max(ended_at_, quiet_since()) + real(bounds_.end_grace);
    } else {
      Steady::time_point due = quiet_since() + real(bounds_.first);
      if (last_asked_) due = std::max(due, *last_asked_ + real(bounds_.every));
      if (now >= due) {
        ask(lock);
        continue;
      }
      next = due;
    }
    cv_.wait_until(lock, next, [&] { return stopping_.load(); });
  }
}

}  // namespace commands::watching
