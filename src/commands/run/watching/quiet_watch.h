// What a follower learns beside its stream while the stream brings nothing: the run's state,
// asked on a thread of its own as `execute` asks it beside its stream. A stream request Kaggle
// accepts and never answers would otherwise hold the follow for the transfer's long idle limit,
// and a follow whose every attempt fails would learn of the run's end only after many of them.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "base/clock.h"
#include "commands/run/watching/stream_status.h"
#include "service/logs.h"
#include "service/run_state.h"

namespace commands::watching {

/// State questions left unanswered in a row that a follow accepts: at the next one it gives up.
inline constexpr int QUIET_STATE_GRACE = 3;

/// Real seconds that shape the questions.
struct QuietBounds {
  /// With nothing of the log come for so long, the run's state is asked; an attempt that Kaggle
  /// has not answered for so long is given up unless the run waits in the queue.
  double first = 5;
  /// Then again every so often while nothing comes.
  double every = 5;
  /// The longest one question is waited for; it may stay out, and the next waits for it.
  double answer = 10;
  /// Once the run has ended, the time an answered stream has to bring its end by itself.
  double end_grace = 2;
  /// Once a stream brought the log's end mark, the longest the run's state is waited for:
  /// unanswered by then, the mark ends the follow.
  double end_look = 2;
};

/// What a QuietWatch tells as it learns it, each once, on the thread that learned it, holding
/// no lock of the watch's.
struct QuietNews {
  /// A state question went unanswered while the follow goes on (not the look after the log's end
  /// mark): Kaggle does not answer the run's state. Once a follow.
  std::function<void()> unanswered;
  /// An answer found the run waiting for a worker (once a run: new_run() tells it again).
  std::function<void()> queued;
};

class QuietWatch {
 public:
  /// Starts watching `kernel_ref`'s run: quiet from now.
  QuietWatch(std::string kernel_ref, QuietBounds bounds, QuietNews news = {});
  /// Stops; a question still out is left to end on its own.
  ~QuietWatch();
  QuietWatch(const QuietWatch&) = delete;
  QuietWatch& operator=(const QuietWatch&) = delete;

  /// Something of the log came (an event, replays included): the quiet starts again.
  void brought();
  /// The follower's own question about the state, asked now through the same asker as the
  /// questions beside the stream, one out at a time, and waited for no longer than one of
  /// them (`after_end`: than the end look): nothing when unanswered, or not asked while Kaggle
  /// asked for a pause (which counts for nothing). Ctrl-C passes through.
  std::optional<service::RunState> ask_now(bool after_end = false);
  /// The kernel was run again: what was learned of the run before is forgotten.
  void new_run();

  /// One attempt at the stream, cut through `stop` when it is given up, for as long as it lives.
  class Attempt {
   public:
    Attempt(QuietWatch& watch, service::StreamStop& stop);
    ~Attempt();
    Attempt(const Attempt&) = delete;
    Attempt& operator=(const Attempt&) = delete;

   private:
    QuietWatch& watch_;
  };

  /// The last attempt was cut before Kaggle answered it.
  bool gave_up() const;
  /// The open attempt was cut, answered or not, because more than QUIET_STATE_GRACE state
  /// questions in a row went unanswered while the log brought nothing: whether the run goes on
  /// cannot be learned. Stays until new_run().
  bool state_lost() const;
  /// An answer found the run over (complete, failed or cancelled).
  bool ended() const;
  /// The last answer found the run waiting for a worker: Kaggle holds a stream request then.
  bool queued() const;
  /// State questions unanswered in a row, whoever asked them.
  int unanswered() const;

  /// Pauses for `d` on `clock`, not at all once the run is found over; on the real clock the
  /// pause ends as it is found over (Ctrl-C ends it with base::Abort).
  void pause(base::Clock& clock, base::Clock::Duration d);

 private:
  using Steady = std::chrono::steady_clock;

  void body();
  // Asks the state now and acts on the answer; called holding `lock`, released while asking.
  void ask(std::unique_lock<std::mutex>& lock);
  // What take() found to tell, for tell() once the lock is let go.
  struct Tidings {
    bool unanswered = false;
    bool queued = false;
  };
  // What an answer to the question asked at `asked` says; with the lock.
  Tidings take(const std::optional<service::RunState>& state, Steady::time_point asked);
  void tell(Tidings tidings) const;
  // Cuts the open attempt when it is to be given up; with the lock.
  void judge_attempt(Steady::time_point now);
  Steady::time_point brought_at() const;
  // Since the log brought something, or the open attempt opened.
  Steady::time_point quiet_since() const;

  QuietBounds bounds_;
  QuietNews news_;
  std::timed_mutex asking_;  // held while asker_ asks
  StatusAsker asker_;
  std::atomic<Steady::rep> last_brought_;

  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::atomic<bool> stopping_{false};
  service::StreamStop* stop_ = nullptr;  // the open attempt's
  Steady::time_point opened_at_;
  bool gave_up_ = false;
  bool ended_ = false;
  Steady::time_point ended_at_;
  bool queued_ = false;
  int unanswered_ = 0;
  int quiet_unanswered_ = 0;              // of them, asked while the log brought nothing
  Steady::time_point quiet_since_asked_;  // when the first of those was asked
  bool state_lost_ = false;
  bool told_unanswered_ = false;
  bool told_queued_ = false;
  std::optional<Steady::time_point> last_asked_;
  std::thread thread_;  // last: starts once the members above exist
};

}  // namespace commands::watching
