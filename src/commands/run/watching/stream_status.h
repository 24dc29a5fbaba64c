// Status requests with a bound on the wait: a Kaggle that stalls must not keep a watch past
// its deadline, so the request runs beside the watching thread, which waits only so long.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/clock.h"
#include "service/run_state.h"

namespace commands::watching {

class StatusAsker {
 public:
  /// `within_wait`: each request ends with its asker's wait, a 429 ends it at once (one request
  /// a question), and a Retry-After holds the next request back that long (resting()).
  explicit StatusAsker(std::string kernel_ref, bool within_wait = false)
      : kernel_ref_(std::move(kernel_ref)), within_wait_(within_wait) {}

  /// Kaggle's state of the run, waiting at most `limit` of real time (Ctrl-C ends the wait
  /// with base::Abort (an interrupt)), and only while `give_up` (which must not block) says no.
  /// Nothing when no answer came by then: the request stays out and the next call waits for it
  /// rather than sending another, so at most one is ever out.
  /// What the request throws (a process exit included) is thrown here.
  std::optional<service::StatusRecord> ask(base::Clock::Duration limit, const std::function<bool()>& give_up = {});

  /// Until when Kaggle asked not to be asked again; while it lasts, ask() sends nothing and
  /// answers nothing at once.
  std::chrono::steady_clock::time_point rest_until() const;
  bool resting() const { return std::chrono::steady_clock::now() < rest_until(); }

  struct Pending;

 private:
  std::string kernel_ref_;
  bool within_wait_;
  std::shared_ptr<Pending> pending_;
  std::atomic<std::chrono::steady_clock::rep> rest_until_{std::chrono::steady_clock::time_point::min().time_since_epoch().count()};
};

}  // namespace commands::watching
