// Failures of the dashboard's background threads, carried to the main thread, which shows
// them once the full screen is down (nothing may write to the terminal under it).
#pragma once

#include <exception>
#include <mutex>
#include <string>
#include <vector>

namespace dashboard {

/// One line for any failure: "Type: first line" for an ordinary failure, the kind of a
/// control-flow ending, "unknown failure" for anything else.
std::string describe(const std::exception_ptr& failure);

/// A mailbox of lines, filled from any thread.
class Failures {
 public:
  void add(std::string line);
  /// The lines added since the last take, oldest first.
  std::vector<std::string> take();

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace dashboard
