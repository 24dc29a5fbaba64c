#include "commands/run/watching/run_version.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <thread>

#include "base/signals.h"
#include "service/kernels/source.h"

namespace commands::watching {

namespace {

struct Asked {
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
  std::optional<std::int64_t> current;
};

// Kaggle's current version of `ref`, waited for within `bound`. The question runs beside the
// caller, so a stalled Kaggle or its repeats cost the caller no more than the bound; an answer
// that comes later is dropped. Nothing when it fails or does not come in time.
std::optional<std::int64_t> ask_current(const std::string& ref, const CheckBound& bound) {
  auto asked = std::make_shared<Asked>();
  std::thread([asked, ref] {
    std::optional<std::int64_t> current;
    try {
      current = service::kernels::current_version(ref);
    } catch (...) {
      // Only a safeguard: the watch goes on as it would have without it.
    }
    {
      std::lock_guard lock(asked->mutex);
      asked->current = current;
      asked->done = true;
    }
    asked->cv.notify_all();
  }).detach();
  const auto start = std::chrono::steady_clock::now();
  std::unique_lock lock(asked->mutex);
  while (!asked->done) {
    base::signals::check();
    if (bound.give_up && bound.give_up()) return std::nullopt;
    const auto waited = std::chrono::steady_clock::now() - start;
    if (bound.limit && waited >= *bound.limit) return std::nullopt;
    auto slice = std::chrono::steady_clock::duration(std::chrono::milliseconds(50));
    if (bound.limit) slice = std::min(slice, *bound.limit - waited);
    asked->cv.wait_for(lock, slice);
  }
  return asked->current;
}

}  // namespace

bool RunVersion::run_again_elsewhere(const CheckBound& bound) { return later(ask_current(run_.ref, bound)); }

bool RunVersion::later(std::optional<std::int64_t> current) {
  if (!current) return false;
  std::lock_guard lock(mutex_);
  if (!run_.version) run_.version = current;
  return *current > *run_.version;
}

bool RunVersion::known() {
  std::lock_guard lock(mutex_);
  return run_.version.has_value();
}

void RunVersion::follow_newest() {
  std::lock_guard lock(mutex_);
  run_.version.reset();
}

}  // namespace commands::watching
