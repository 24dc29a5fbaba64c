// Status requests with a bound on the wait: a Kaggle that stalls must not keep a watch past
// its deadline, so the request runs beside the watching thread, which waits only so long.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/clock.h"
#include "service/run_state.h"

namespace commands::watching {

class StatusAsker {
 public:
  explicit StatusAsker(std::string kernel_ref) : kernel_ref_(std::move(kernel_ref)) {}

  /// Kaggle's state of the run, waiting at most `limit` of real time (Ctrl-C ends the wait
  /// with base::Abort (an interrupt)), and only while `give_up` (which must not block) says no.
  /// Nothing when no answer came by then: the request stays out and the next call waits for it
  /// rather than sending another, so at most one is ever out.
  /// What the request throws (a process exit included) is thrown here.
  std::optional<service::StatusRecord> ask(base::Clock::Duration limit, const std::function<bool()>& give_up = {});

  struct Pending;

 private:
  std::string kernel_ref_;
  std::shared_ptr<Pending> pending_;
};

}  // namespace commands::watching
