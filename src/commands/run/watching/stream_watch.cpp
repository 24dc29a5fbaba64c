#include "commands/run/watching/stream_watch.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "base/exit.h"
#include "base/text.h"
#include "base/threads.h"
#include "commands/run/watching/outcome.h"
#include "commands/run/watching/stream_event.h"
#include "commands/run/watching/stream_status.h"
#include "kaggle/errors.h"
#include "service/logs.h"
#include "service/wait.h"
#include "state/identity.h"
#include "ui/badges.h"
#include "ui/json.h"
#include "ui/messages.h"

namespace commands::watching {

namespace {

// Seconds the log streamer waits before attaching again after a clean end of stream.
constexpr std::array<int, 3> STREAM_REATTACH_BACKOFF = {2, 5, 10};

constexpr std::string_view RUN_REPLACED = "The kernel was run again elsewhere: the live log is now another run's, so it stops here.";

using Duration = base::Clock::Duration;

// What the watching thread and the streamer share. The streamer may outlive the watch (a read
// it cannot leave), so both hold it.
struct Shared {
  std::string kernel_ref;
  base::Clock* clock = nullptr;         // the deadline's
  base::Clock* pause_clock = nullptr;   // the streamer's pauses
  base::Clock::TimePoint deadline;
  Event done;            // raised by the watching thread, and by the streamer once the log is another run's
  Event streamer_ended;  // raised by the streamer as it ends, however it ends
  std::mutex output_lock;
  bool muted = false;    // read and written under output_lock only
  std::atomic<std::size_t> seen{0};   // events consumed, replays included: where the next attach resumes
  service::SeenLog seen_log;  // the streamer's, then the drain's once the streamer has ended
  service::StreamStop stop;               // cuts the streamer's read when the watch is over
  std::atomic<bool> output_broken{false};
  // The last poll found the run waiting for a worker: Kaggle has no stream to give until one
  // takes it, so a failed request loses nothing.
  std::atomic<bool> queued{false};
  // Some of the log came through: an event, or a stream that ended by itself.
  std::atomic<bool> reached{false};
  // The read after the run's end ended by itself: no line of the log was left unshown.
  std::atomic<bool> to_end{false};
  // A replay was not the log already shown, or Kaggle's version is a later one: the kernel
  // was run again.
  std::atomic<bool> replaced{false};
  std::shared_ptr<RunVersion> version;  // the run's; null when not checked
};

// For StreamOptions::opened: the open stream is another run's when the kernel's version moved on.
// Its first line waits for the answer no longer than the line grace, and only while the watch
// goes on and `stop` is not asked; an answer that comes later still ends the watch (on_later).
std::function<void()> check_opened(Shared& sh, service::StreamStop& stop) {
  if (!sh.version) return {};
  return [&sh, &stop] {
    const Duration grace = base::seconds(sh.version->budget().line_grace);
    if (sh.version->check(grace, [&stop] { return stop.requested(); }) == Verdict::Later) {
      throw service::RunReplaced();
    }
  };
}

// One log event's text, as one whole message under the lock; nothing once muted.
void print_line(Shared& sh, const std::string& line) {
  std::string_view text = line;
  while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  if (text.empty()) return;
  std::lock_guard lock(sh.output_lock);
  if (sh.muted) return;
  if (base::text::starts_with(text, state::identity::TRACKER_READY_PREFIX)) {
    ui::tracker_line(text);
  } else {
    ui::log_line(text);
  }
}

void say(Shared& sh, void (*fn)(std::string_view), const std::string& message) {
  std::lock_guard lock(sh.output_lock);
  if (!sh.muted) fn(message);
}

// One attachment. The resume point moves with every event handed over, so however the attempt
// ends — a cut, a failed write, a stop — the next one neither repeats nor skips a line.
std::size_t attach(Shared& sh) {
  std::size_t position = 0;  // of the event being handled in this attempt
  auto reached = [&sh](std::size_t n) {
    if (n > sh.seen.load()) sh.seen.store(n);
  };
  auto should_stop = [&] {
    std::size_t current = position++;
    reached(current);  // every event before this one has been handled
    if (sh.done.is_set()) return true;
    sh.reached = true;  // an event that comes once the watch is over is never shown
    return false;
  };
  auto on_line = [&](const std::string& text) {
    try {
      print_line(sh, text);
    } catch (...) {
      sh.output_broken = true;
      throw;
    }
    reached(position);
  };
  return service::stream_logs(
      sh.kernel_ref, on_line,
      {.seen_count = sh.seen.load(),
       .seen_log = &sh.seen_log,
       .should_stop = should_stop,
       .opened = check_opened(sh, sh.stop),
       .stop = &sh.stop});
}

// The log is another run's: Kaggle answers for that run from now on, so this watch has
// nothing more to show of its own. Said once; ends the watch.
void run_replaced(Shared& sh) {
  if (sh.replaced.exchange(true)) return;
  say(sh, ui::warn, std::string(RUN_REPLACED));
  sh.done.set();
}

bool before_deadline(const Shared& sh) { return sh.clock->now() < sh.deadline; }

void stream_body(Shared& sh) {
  int failures = 0;
  int idle = 0;
  while (!sh.done.is_set() && before_deadline(sh)) {
    const std::size_t before = sh.seen.load();
    std::size_t progress = before;
    try {
      sh.seen.store(attach(sh));
      // A clean end is not the end of the run: a queued run's log ends within seconds.
      failures = 0;
      if (sh.done.is_set()) return;  // perhaps cut by the watch's end, not ended by itself
      sh.reached = true;
      if (!before_deadline(sh)) return;
      int delay = STREAM_REATTACH_BACKOFF[std::min<std::size_t>(idle, STREAM_REATTACH_BACKOFF.size() - 1)];
      ++idle;
      sh.done.wait_for(*sh.pause_clock, base::seconds(delay));
      continue;
    } catch (const service::RunReplaced&) {
      return run_replaced(sh);
    } catch (const kaggle::MissingOperation&) {
      say(sh, ui::warn, "Live log streaming not supported by this kaggle SDK version.");
      say(sh, ui::info, "Falling back to status polling — upgrade with: " + std::string(UPGRADE_COMMAND));
      return;
    } catch (const service::LogStreamInterrupted& e) {
      progress = std::max(e.count(), sh.seen.load());
    } catch (const std::exception&) {
      // Nowhere to print to (a closed pipe): there is nothing left to stream for.
      if (sh.output_broken) return;
      progress = sh.seen.load();
    }
    if (progress > before) {
      sh.seen.store(progress);
      failures = 0;
    } else if (sh.queued.load()) {
      failures = 0;
    } else {
      ++failures;
    }
    idle = 0;
    if (failures >= STREAM_MAX_RECONNECTS) {
      say(sh, ui::warn,
          "Log stream lost after " + std::to_string(STREAM_MAX_RECONNECTS) + " retries — continuing status poll.");
      return;
    }
    if (failures > 1) say(sh, ui::dim, "Log stream reconnecting… (attempt " + std::to_string(failures) + ")");
    sh.done.wait_for(*sh.pause_clock, base::seconds(STREAM_RECONNECT_DELAY));
  }
}

// Requests `stop` after `seconds` of real time unless the scope has ended first.
class StopAfter {
 public:
  StopAfter(service::StreamStop& stop, double seconds)
      : thread_([this, &stop, seconds] {
          std::unique_lock lock(mutex_);
          if (!cv_.wait_for(lock, base::seconds(seconds), [this] { return finished_; })) stop.request();
        }) {}
  ~StopAfter() {
    {
      std::lock_guard lock(mutex_);
      finished_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  StopAfter(const StopAfter&) = delete;
  StopAfter& operator=(const StopAfter&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool finished_ = false;
  std::thread thread_;  // last: starts once the members above exist
};

// The log lines the streamer had not printed, once it has ended: a second reader beside a live
// one would print lines twice. The read is bounded: a stalled Kaggle must not hold the command.
void drain_remaining_logs(Shared& sh, const WatchOptions& options) {
  if (!sh.streamer_ended.wait_real(base::seconds(options.join_seconds)) || sh.replaced) return;
  service::StreamStop stop;
  StopAfter bound(stop, options.drain_seconds);
  try {
    auto on_line = [&sh](const std::string& text) {
      sh.reached = true;
      print_line(sh, text);
    };
    bool at_end = false;
    sh.seen.store(service::stream_logs(sh.kernel_ref, on_line,
                                       {.seen_count = sh.seen.load(),
                                        .seen_log = &sh.seen_log,
                                        .opened = check_opened(sh, stop),
                                        .stop = &stop,
                                        .run_ended = true,
                                        .at_end = &at_end}));
    if (!stop.requested()) {
      // A stream that closed short of the log's end shows nothing of it by closing: when no
      // line came before, the log was never shown at all.
      if (at_end) sh.reached = true;
      // Only a log that came to its end, not a stream that just closed, nor one cut short
      // holding events back for a token's end: never shown.
      sh.to_end = at_end && !sh.seen_log.held_back(sh.seen.load());
    }
  } catch (const service::RunReplaced&) {
    run_replaced(sh);
  } catch (const std::exception&) {
    // The whole log stays one `logs` command away.
  }
}

// Stops and mutes the streamer however the watch ends.
class EndOfWatch {
 public:
  explicit EndOfWatch(Shared& sh) : sh_(sh) {}
  ~EndOfWatch() {
    if (sh_.version) sh_.version->on_later({});
    sh_.done.set();
    sh_.stop.request();
    std::lock_guard lock(sh_.output_lock);
    sh_.muted = true;
  }
  EndOfWatch(const EndOfWatch&) = delete;
  EndOfWatch& operator=(const EndOfWatch&) = delete;

 private:
  Shared& sh_;
};

// What the caller asked to learn of the log, as the watch returns.
void tell(const Shared& sh, const WatchOptions& options, bool to_end) {
  if (options.log_reached) *options.log_reached = sh.reached.load();
  if (options.log_to_end) *options.log_to_end = to_end && !sh.replaced.load();
  if (options.run_replaced) *options.run_replaced = sh.replaced.load();
}

Duration answer_limit(const WatchOptions& options, Duration remaining) {
  double left = std::chrono::duration<double>(remaining).count();
  return base::seconds(std::min(options.answer_limit, std::max(left, options.answer_grace)));
}

}  // namespace

Verdict ask_at_end(RunVersion& version, const service::RunState& state, bool pulls_after) {
  const bool confirms = state.kind() != service::RunState::Kind::Complete || !pulls_after;
  return confirms ? version.confirm(Duration::max()) : version.check(Duration::max());
}

service::StatusRecord stream_and_watch(const std::string& kernel_ref, const WatchOptions& options) {
  base::Clock& clock = options.clock ? *options.clock : base::system_clock();
  auto sh = std::make_shared<Shared>();
  sh->kernel_ref = kernel_ref;
  sh->clock = &clock;
  sh->pause_clock = options.stream_clock ? options.stream_clock : &clock;
  sh->deadline = options.deadline.value_or(clock.now() + base::seconds(static_cast<double>(options.timeout)));
  sh->version = options.version;
  // A later version an answer brings beside the watch ends it as a log of another run does.
  if (sh->version) {
    sh->version->on_later([weak = std::weak_ptr<Shared>(sh)] {
      if (auto shared = weak.lock()) run_replaced(*shared);
    });
  }

  base::threads::spawn(std::string(LOG_STREAM_THREAD), [sh] {
    RaiseOnExit ended(sh->streamer_ended);
    stream_body(*sh);  // whatever it throws (a sign-in refused, Ctrl-C) ends only this thread
  }).detach();

  EndOfWatch ending(*sh);
  service::StatusRecord latest;
  std::optional<service::RunState> last;
  StatusAsker asker(kernel_ref);
  service::FailedPolls failed;
  FailedPollReporter failures;  // under the output lock
  while (!sh->replaced.load()) {
    std::optional<service::StatusRecord> answer;
    try {
      answer = asker.ask(answer_limit(options, sh->deadline - clock.now()));
    } catch (const std::exception& failure) {
      // Counted and said, once per change of failure; a refused sign-in ends the watch.
      service::take_failed_poll(failure, failed, false);
      std::lock_guard lock(sh->output_lock);
      failures.failed(failed);
    }
    if (sh->replaced.load()) break;  // what Kaggle answers now is the other run's
    if (answer) {
      failed = {};
      latest = *answer;
      const service::RunState& state = latest.status;
      using Kind = service::RunState::Kind;
      sh->queued.store(state.kind() == Kind::Queued);
      {
        std::lock_guard lock(sh->output_lock);
        failures.answered();
      }
      // Asked after the answer: a version still the run's then was the run's when Kaggle answered.
      // An answer that does not come within the budget leaves the run its ending.
      if (service::is_terminal(state) && sh->version) {
        const Verdict said = ask_at_end(*sh->version, state, options.pulls_after);
        if (said == Verdict::Later) {
          run_replaced(*sh);
          break;
        }
        if (options.run_tied) *options.run_tied = said == Verdict::Ours;
      }
      if (state != last) {
        last = state;
        if (state.kind() != Kind::Running && state.kind() != Kind::Queued) {
          std::lock_guard lock(sh->output_lock);
          ui::transition_line(state.word());
        }
      }
      if (service::is_terminal(state)) {
        sh->done.set();
        sh->stop.request();
        drain_remaining_logs(*sh, options);
        tell(*sh, options, sh->to_end.load());
        return latest;
      }
    }
    auto remaining = sh->deadline - clock.now();
    if (remaining <= Duration::zero()) {
      service::StatusRecord timed_out = latest;
      timed_out.status = service::RunState(service::RunState::Kind::Timeout);
      timed_out.failure = "Timed out after " + std::to_string(options.timeout) + "s";
      timed_out.elapsed.reset();
      timed_out.failed_polls = failed;
      tell(*sh, options, false);
      return timed_out;
    }
    sh->done.wait_for(clock, std::min(base::seconds(static_cast<double>(options.poll_interval)), remaining));
  }
  tell(*sh, options, false);
  return latest;
}

}  // namespace commands::watching
