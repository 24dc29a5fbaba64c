// Which run a watch follows, by the version of the kernel that started it: Kaggle answers only
// for a kernel's newest run, and each push (another terminal's, the web editor's) makes the
// next version, whatever its log says.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "base/clock.h"

namespace commands::watching {

/// The run a push started: the kernel it went to, and the version number Kaggle's answer gave.
struct PushedRun {
  std::string ref;
  std::optional<std::int64_t> version;
};

/// How long one question about the version may keep its asker waiting.
struct CheckBound {
  /// Real time to wait for Kaggle's answer; no answer by then says nothing. Unbounded when absent.
  std::optional<base::Clock::Duration> limit;
  /// Asked while waiting: true ends the wait at once, and says nothing.
  std::function<bool()> give_up;
};

/// Asks Kaggle for the kernel's current version and tells whether it is a later one than the
/// run's: the kernel was run again elsewhere. The run's version is the pushed one, or, when
/// none is known, the first current version learned. A current version that lags behind is no
/// other run, and a question that fails, is not answered within its bound, or an answer without
/// a number says nothing: false. Safe to ask from several threads.
class RunVersion {
 public:
  explicit RunVersion(PushedRun run) : run_(std::move(run)) {}
  const std::string& ref() const { return run_.ref; }
  bool run_again_elsewhere(const CheckBound& bound = {});
  /// Whether `current`, a version Kaggle named in an answer already had, is a later one than the
  /// run's; learned as the run's when none is known yet.
  bool later(std::optional<std::int64_t> current);
  /// Whether the run's version is known.
  bool known();
  /// Takes the next current version learned for the run's (a follower moving on to the new run).
  void follow_newest();

 private:
  PushedRun run_;
  std::mutex mutex_;  ///< guards run_.version, which a follower learns at its first answer
};

}  // namespace commands::watching
