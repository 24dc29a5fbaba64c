#include "dashboard/worker_threads.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace dashboard {

namespace {

constexpr auto WORKERS_BOUND = std::chrono::seconds(1);

}  // namespace

struct WorkerThreads::Running {
  std::mutex mutex;
  std::condition_variable changed;
  int count = 0;

  void add(int n) {
    {
      std::lock_guard lock(mutex);
      count += n;
    }
    changed.notify_all();
  }
};

WorkerThreads::WorkerThreads(Start start) : start_(std::move(start)), running_(std::make_shared<Running>()) {}

WorkerThreads::~WorkerThreads() { finish(); }

void WorkerThreads::start(std::string_view name, std::function<void()> body) {
  auto running = running_;
  running->add(1);
  try {
    threads_.push_back(start_(std::string(name), [body = std::move(body), running] {
      struct Done {
        Running& running;
        ~Done() { running.add(-1); }
      } done{*running};
      body();
    }));
  } catch (...) {
    running->add(-1);
    throw;
  }
}

void WorkerThreads::start_all(const std::shared_ptr<DashboardState>& state, double interval, const Service& service,
                              Pace& pace) {
  Pace* p = &pace;
  start(NOTEBOOKS_THREAD_NAME, [state, service, p] { poll_notebooks(*state, service, *p); });
  start(STATUS_THREAD_NAME, [state, service, p, interval] { poll_status(*state, interval, service, *p); });
  start(QUOTA_THREAD_NAME, [state, service, p] { poll_account(*state, service, *p); });
  start(STREAM_THREAD_NAME, [state, service, p, cut = cut_] { stream(*state, service, *p, cut.get()); });
}

void WorkerThreads::finish() {
  if (finished_) return;
  finished_ = true;
  cut_->request();
  bool all_ended;
  {
    std::unique_lock lock(running_->mutex);
    all_ended = running_->changed.wait_for(lock, WORKERS_BOUND, [this] { return running_->count == 0; });
  }
  for (std::thread& t : threads_) {
    if (!t.joinable()) continue;
    if (all_ended) {
      t.join();
    } else {
      t.detach();
    }
  }
}

}  // namespace dashboard
