// The four background workers of one dashboard on their named threads: started in order,
// and after the dashboard's quit waited for a bounded time, so none normally outlives it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dashboard/event.h"
#include "dashboard/state.h"
#include "dashboard/workers.h"
#include "service/logs.h"

namespace dashboard {

class WorkerThreads {
 public:
  /// Starts one named thread running `body`.
  using Start = std::function<std::thread(std::string name, std::function<void()> body)>;

  explicit WorkerThreads(Start start);
  /// finish().
  ~WorkerThreads();
  WorkerThreads(const WorkerThreads&) = delete;
  WorkerThreads& operator=(const WorkerThreads&) = delete;

  /// Starts the notebook, status and account pollers and the log streamer, in that order. A
  /// thread that cannot start throws; the ones started go on until finish().
  void start_all(const std::shared_ptr<DashboardState>& state, double interval, const Service& service, Pace& pace);
  /// Cuts a log stream still open, then waits up to a second for every worker to end (the
  /// state's quit comes first); a worker still inside a request is left to end on its own,
  /// holding its own share of what it uses. Does nothing the second time.
  void finish();

 private:
  void start(std::string_view name, std::function<void()> body);

  struct Running;
  Start start_;
  std::shared_ptr<Running> running_;
  std::shared_ptr<service::StreamStop> cut_ = std::make_shared<service::StreamStop>();
  std::vector<std::thread> threads_;
  bool finished_ = false;
};

}  // namespace dashboard
