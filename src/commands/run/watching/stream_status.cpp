#include "commands/run/watching/stream_status.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "base/signals.h"

namespace commands::watching {

struct StatusAsker::Pending {
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
  std::optional<service::StatusRecord> record;
  std::exception_ptr failure;
};

std::optional<service::StatusRecord> StatusAsker::ask(base::Clock::Duration limit,
                                                      const std::function<bool()>& give_up) {
  if (!pending_) {
    pending_ = std::make_shared<Pending>();
    // Detached: a request that outlives the wait holds its own share and ends with the
    // transport's time-outs.
    std::thread([pending = pending_, ref = kernel_ref_] {
      std::optional<service::StatusRecord> record;
      std::exception_ptr failure;
      try {
        record = service::kernel_status(ref);
      } catch (...) {
        failure = std::current_exception();
      }
      {
        std::lock_guard lock(pending->mutex);
        pending->record = std::move(record);
        pending->failure = failure;
        pending->done = true;
      }
      pending->cv.notify_all();
    }).detach();
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::unique_lock lock(pending_->mutex);
  while (!pending_->done) {
    base::signals::check();
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline || (give_up && give_up())) return std::nullopt;
    pending_->cv.wait_for(lock, std::min<std::chrono::steady_clock::duration>(deadline - now,
                                                                               std::chrono::milliseconds(100)));
  }
  std::shared_ptr<Pending> answered = std::move(pending_);
  lock.unlock();
  if (answered->failure) std::rethrow_exception(answered->failure);
  return answered->record;
}

}  // namespace commands::watching
