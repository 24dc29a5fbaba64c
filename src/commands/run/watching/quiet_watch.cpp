#include "commands/run/watching/quiet_watch.h"

#include <algorithm>
#include <utility>

#include "base/exit.h"
#include "base/signals.h"

namespace commands::watching {

namespace {

using Steady = std::chrono::steady_clock;

Steady::duration real(double seconds) {
  return std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(std::max(0.0, seconds)));
}

}  // namespace

QuietWatch::QuietWatch(std::string kernel_ref, QuietBounds bounds, QuietNews news)
    : bounds_(bounds),
      news_(std::move(news)),
      asker_(std::move(kernel_ref), true),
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

std::optional<service::RunState> QuietWatch::ask_now(bool after_end) {
  const auto asked_at = Steady::now();
  const auto until = asked_at + real(after_end ? bounds_.end_look : bounds_.answer);
  std::optional<service::RunState> state;
  bool asked = false;
  {
    std::unique_lock asking(asking_, std::defer_lock);
    // The question beside the stream that holds the asker is waited for within the same bound.
    if (asking.try_lock_until(until) && !asker_.resting()) {
      asked = true;
      std::optional<service::StatusRecord> answer;
      try {
        answer = asker_.ask(std::max(Steady::duration::zero(), until - Steady::now()));
      } catch (const base::ControlFlow&) {
        throw;
      } catch (const std::exception&) {
        // Failed: it says nothing.
      }
      if (answer) state = answer->status;
    } else {
      asked = !asking.owns_lock();
    }
  }
  if (asked) {
    Tidings tidings;
    {
      std::lock_guard lock(mutex_);
      last_asked_ = Steady::now();
      tidings = take(state, asked_at);
    }
    // After the log's end mark the follow ends whatever the answer: it goes on following nothing.
    if (after_end) tidings.unanswered = false;
    cv_.notify_all();
    tell(tidings);
  }
  return state;
}

void QuietWatch::new_run() {
  std::lock_guard lock(mutex_);
  ended_ = false;
  queued_ = false;
  unanswered_ = 0;
  quiet_unanswered_ = 0;
  state_lost_ = false;
  told_queued_ = false;
}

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

bool QuietWatch::state_lost() const {
  std::lock_guard lock(mutex_);
  return state_lost_;
}

bool QuietWatch::ended() const {
  std::lock_guard lock(mutex_);
  return ended_;
}

bool QuietWatch::queued() const {
  std::lock_guard lock(mutex_);
  return queued_;
}

int QuietWatch::unanswered() const {
  std::lock_guard lock(mutex_);
  return unanswered_;
}

void QuietWatch::pause(base::Clock& clock, base::Clock::Duration d) {
  if (&clock != &base::system_clock()) {
    if (!ended()) clock.sleep_for(std::max(d, base::Clock::Duration::zero()));  // a test's clock moves by its sleeps
    return;
  }
  const auto end = Steady::now() + d;
  std::unique_lock lock(mutex_);
  while (!ended_) {
    base::signals::check();
    const auto now = Steady::now();
    if (now >= end) return;
    cv_.wait_for(lock, std::min<Steady::duration>(end - now, std::chrono::milliseconds(100)));
  }
}

Steady::time_point QuietWatch::brought_at() const {
  return Steady::time_point{Steady::duration(last_brought_.load(std::memory_order_relaxed))};
}

Steady::time_point QuietWatch::quiet_since() const { return stop_ ? std::max(brought_at(), opened_at_) : brought_at(); }

void QuietWatch::judge_attempt(Steady::time_point now) {
  if (!stop_ || stop_->requested()) return;
  const bool answered = stop_->answered();
  // Once the run's state cannot be learned, no stream is waited on: an answered one that brings
  // nothing would hold the follow for ever.
  if (!state_lost_) {
    if (ended_) {
      // An answered stream may be bringing the log's end: it has a moment to do so by itself.
      if (answered && now < std::max(ended_at_, quiet_since()) + real(bounds_.end_grace)) return;
    } else if (queued_ || answered || now < opened_at_ + real(bounds_.first)) {
      // Kaggle holds a queued run's request until a worker takes it; an answered stream that
      // brings nothing is a run printing nothing.
      return;
    }
  }
  gave_up_ = !answered;
  stop_->request();
}

void QuietWatch::ask(std::unique_lock<std::mutex>& lock) {
  const auto asked_at = Steady::now();
  last_asked_ = asked_at;
  lock.unlock();
  std::optional<service::StatusRecord> answer;
  bool asked = false;
  {
    std::lock_guard asking(asking_);
    if (!asker_.resting()) {
      asked = true;
      try {
        answer = asker_.ask(real(bounds_.answer), [this] { return stopping_.load(); });
      } catch (...) {
        // Failed, refused or interrupted: it says nothing. Nothing may leave a thread.
      }
    }
  }
  if (asked) {
    lock.lock();
    const Tidings tidings = take(answer ? std::optional<service::RunState>(answer->status) : std::nullopt, asked_at);
    lock.unlock();
    tell(tidings);
  }
  lock.lock();
  judge_attempt(Steady::now());
  cv_.notify_all();
}

QuietWatch::Tidings QuietWatch::take(const std::optional<service::RunState>& state, Steady::time_point asked) {
  Tidings tidings;
  if (!state) {
    ++unanswered_;
    // Only questions asked while the log brought nothing count towards giving the run up: a
    // log that goes on is a run that goes on.
    if (quiet_unanswered_ == 0 || quiet_since_asked_ < brought_at()) {
      quiet_unanswered_ = 0;
      quiet_since_asked_ = asked;
    }
    if (++quiet_unanswered_ > QUIET_STATE_GRACE) state_lost_ = true;
    tidings.unanswered = !std::exchange(told_unanswered_, true);
    return tidings;
  }
  unanswered_ = 0;
  quiet_unanswered_ = 0;
  queued_ = state->kind() == service::RunState::Kind::Queued;
  if (queued_) tidings.queued = !std::exchange(told_queued_, true);
  if (service::is_terminal(*state) && !ended_) {
    ended_ = true;
    ended_at_ = Steady::now();
  }
  return tidings;
}

void QuietWatch::tell(Tidings tidings) const {
  try {
    if (tidings.unanswered && news_.unanswered) news_.unanswered();
    if (tidings.queued && news_.queued) news_.queued();
  } catch (...) {
    // A note that cannot be written tells nobody; nothing may leave the watch's thread.
  }
}

void QuietWatch::body() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    const auto now = Steady::now();
    Steady::time_point next = now + real(bounds_.every);
    const bool open = stop_ && !stop_->requested();
    if (ended_) {
      judge_attempt(now);
      if (open) next = std::max(ended_at_, quiet_since()) + real(bounds_.end_grace);
    } else if (state_lost_) {
      judge_attempt(now);  // the follow gives up: nothing more is asked
    } else {
      // Asked every so often from the last thing the log brought, whatever the attempts do.
      Steady::time_point due = brought_at() + real(bounds_.first);
      if (last_asked_) due = std::max(due, *last_asked_ + real(bounds_.every));
      due = std::max(due, asker_.rest_until());  // Kaggle asked not to be asked before
      if (now >= due) {
        ask(lock);
        continue;
      }
      judge_attempt(now);
      next = due;
      if (open && !stop_->requested() && opened_at_ + real(bounds_.first) > now) {
        next = std::min(next, opened_at_ + real(bounds_.first));
      }
    }
    cv_.wait_until(lock, next, [&] { return stopping_.load(); });
  }
}

}  // namespace commands::watching
