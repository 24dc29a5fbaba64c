/*
 * Sends each status request from a detached thread while the asking thread waits in short slices.
 * Both share one Pending record, which stays in pending_ when a wait ends early, so a later ask()
 * resumes the same request. Taking the answer empties pending_, and only then can another request
 * start.
 */
#include "commands/run/watching/stream_status.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "base/signals.h"
#include "kaggle/errors.h"

namespace commands::watching {

// Held by the asker and the request thread alike, so a late answer still has somewhere to go once
// the asker is gone.
struct StatusAsker::Pending {
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
  std::optional<service::StatusRecord> record;
  std::exception_ptr failure;
  std::optional<double> retry_after;  // a 429's
};

// The time is kept as a raw tick count so that it fits an atomic; it starts at the clock's
// minimum, so nothing rests at first.
std::chrono::steady_clock::time_point StatusAsker::rest_until() const {
  return std::chrono::steady_clock::time_point{std::chrono::steady_clock::duration(rest_until_.load())};
}

std::optional<service::StatusRecord> StatusAsker::ask(base::Clock::Duration limit,
                                                      const std::function<bool()>& give_up) {
  if (!pending_) {
    if (resting()) return std::nullopt;
    pending_ = std::make_shared<Pending>();
    std::optional<double> within;
    if (within_wait_) within = std::max(0.0, std::chrono::duration<double>(limit).count());
    // Detached: a request that outlives the wait holds its own share and ends with the
    // transport's time-outs.
    std::thread([pending = pending_, ref = kernel_ref_, within] {
      std::optional<service::StatusRecord> record;
      std::exception_ptr failure;
      std::optional<double> retry_after;
      try {
        // Asked within a wait, its asker keeps a 429's Retry-After between its questions.
        record = service::kernel_status(ref, within, within.has_value());
      } catch (const kaggle::HttpError& e) {
        if (e.status() == 429) retry_after = e.retry_after();
        failure = std::current_exception();
      } catch (...) {
        failure = std::current_exception();
      }
      {
        std::lock_guard lock(pending->mutex);
        pending->record = std::move(record);
        pending->failure = failure;
        pending->retry_after = retry_after;
        pending->done = true;
      }
      pending->cv.notify_all();
    }).detach();
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::unique_lock lock(pending_->mutex);
  // An answer already in is taken even when the limit is zero, as done is tested before the
  // deadline.
  while (!pending_->done) {
    base::signals::check();
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline || (give_up && give_up())) return std::nullopt;
    pending_->cv.wait_for(lock, std::min<std::chrono::steady_clock::duration>(deadline - now,
                                                                               std::chrono::milliseconds(100)));
  }
  // Emptied before any rethrow, so a failure is thrown once and the next call can ask afresh. The
  // local pointer keeps the mutex alive until it is unlocked.
  std::shared_ptr<Pending> answered = std::move(pending_);
  lock.unlock();
  if (within_wait_ && answered->retry_after) {
    const auto rest = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(std::max(0.0, *answered->retry_after)));
    // A Retry-After of 30 makes ask() return nothing, unsent, for 30 seconds from here.
    rest_until_.store((std::chrono::steady_clock::now() + rest).time_since_epoch().count());
  }
  if (answered->failure) std::rethrow_exception(answered->failure);
  return answered->record;
}

}  // namespace commands::watching
