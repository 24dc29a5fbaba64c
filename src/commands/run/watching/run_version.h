// Which run a watch follows, by the version of the kernel that started it: Kaggle answers only
// for a kernel's newest run, and each push (another terminal's, the web editor's) makes the
// next version, whatever its log says. The questions cost the run nothing: all of one command
// share one small allowance of real time, each runs on a thread of its own, and one that
// fails, is refused, is slow or answers without a usable number says nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/clock.h"

namespace commands::watching {

/// The run a push started: the kernel it went to, and the version number Kaggle's answer gave.
struct PushedRun {
  std::string ref;
  std::optional<std::int64_t> version;
};

/// What the version questions of one command may cost, in real seconds.
struct CheckBudget {
  /// All the questions together; none is asked once it is spent.
  double seconds = 5;
  /// The longest a log stream that has just opened holds its first line for the answer.
  double line_grace = 0.5;
  /// The longest the push waits for the version before it.
  double before_push = 1;
  /// The part of `seconds` only the question that confirms the run may spend (see confirm()):
  /// slow answers to the questions beside the watch never leave it without its time.
  double confirm_share = 0.5;
  /// The longest the download of the kernel source after a run may take, repeats included: its
  /// answer names the version too, and a Kaggle that holds or refuses it costs no more.
  double source = 5;
};

/// The least time the kernel source's download is given, however much the questions spent.
inline constexpr double SOURCE_FLOOR_SECONDS = 1;

/// What Kaggle's answer says of the run.
enum class Verdict {
  Unknown,  ///< no answer in time, no usable number, or one that tells nothing of the run
  Ours,     ///< the run's own version: not run again since
  Later,    ///< a later version: the kernel was run again elsewhere
};

/// The run's version and the questions that check it. The run's version is the one the push
/// answered with, when it is above the kernel's version before the push; else the first number
/// answered above the version before the push (none when that is unknown). Only the number
/// right after the version before the push (or the push's, when that version is unknown) ties
/// the run to its push: a number further on may follow another push, made meanwhile, so an
/// answer naming it confirms nothing, while one above it is still another run. Without a push
/// (a follower), the run's version is the first number answered while its asker waited, or a
/// later one its asker took (take_later). A number below 1 is no number; one not above the
/// version before the push, or below the run's, is a lagging answer and says nothing. Safe to
/// use from several threads; a question may outlive it.
class RunVersion {
 public:
  explicit RunVersion(std::string ref, CheckBudget budget = {});
  /// The run `run` names, with no question asked before its push.
  explicit RunVersion(const PushedRun& run, CheckBudget budget = {});
  ~RunVersion();
  RunVersion(const RunVersion&) = delete;
  RunVersion& operator=(const RunVersion&) = delete;

  /// The kernel asked about: the pushed one, or the one Kaggle's push answer named.
  std::string ref() const;
  CheckBudget budget() const;

  /// Asks for the kernel's version before it is pushed, waiting at most `before_push`: an
  /// answer that comes later is dropped, as it may already be the push's.
  void learn_before_push();
  /// The push was answered, taken as `answered_ref` (a version before the push of another
  /// kernel tells nothing), naming `version`: the run's version is settled, or, when the answer
  /// names none above the version before the push, asked for at once beside what follows.
  void pushed(const std::string& answered_ref, std::optional<std::int64_t> version);

  /// Asks Kaggle now and waits for the answer at most `wait` (Duration::max(): as long as the
  /// budget lets), never past what the budget leaves outside the confirming share, and only
  /// while `give_up` (which must not block) says no. Unknown when no answer came by then, or
  /// when a question asked earlier is still out (one at a time). For a pushed run the question
  /// goes on beside its asker within the budget, and a later version it finds is told to
  /// on_later.
  Verdict check(base::Clock::Duration wait, const std::function<bool()>& give_up = {});
  /// check() for the last question of a command, whose answer ties the run to the ending it
  /// reports: it may spend the confirming share too. Unless `may_learn`, its answer never becomes
  /// the run's version: Unknown, without a question, when none was learned before.
  Verdict confirm(base::Clock::Duration wait, bool may_learn = true);
  /// What `current`, a number Kaggle named in an answer already had, says of the run.
  Verdict judge(std::optional<std::int64_t> current);
  /// Told, on the question's own thread, of a later version an answer nobody waited for named;
  /// an empty function stops it.
  void on_later(std::function<void()> call);

  /// A follower's question asked at its start, beside the follow, not waited for: its answer
  /// is the run's version until forget().
  void learn_beside();
  /// Drops the run's version and any answer still out: the next answer waited for is the run's.
  void forget();

  /// The longest the kernel source's download may take now: its own bound, within what the
  /// questions left of the budget, confirming share included, but never less than
  /// SOURCE_FLOOR_SECONDS (a source answered at once still comes once the questions spent it all).
  double source_seconds() const;

  /// Whether the run's version is known.
  bool known() const;
  /// Takes the next version learned for the run's (a follower moving on to the new run).
  void follow_newest();
  /// The highest later number answered is the run's own after all (a follower whose run's log
  /// went on past it: the answer it learned from lagged).
  void take_later();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace commands::watching
