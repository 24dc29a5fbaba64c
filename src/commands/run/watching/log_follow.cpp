#include "commands/run/watching/log_follow.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.h"
#include "commands/run/watching/log_lines.h"
#include "commands/run/watching/quiet_watch.h"
#include "commands/run/watching/run_version.h"
#include "commands/run/watching/stream_watch.h"
#include "kaggle/errors.h"
#include "service/kaggle_text.h"
#include "service/logs.h"
#include "service/run_state.h"
#include "state/identity.h"
#include "ui/json.h"
#include "ui/messages.h"
#include "ui/output.h"

namespace commands::watching::detail {

namespace {

// Seconds between attempts, one step further per attempt in a row that brought nothing new;
// the last step repeats.
constexpr std::array<int, 5> FOLLOW_BACKOFF = {2, 5, 10, 20, 30};
// Failed stream attempts in a row after which the follower asks whether the run goes on.
constexpr int FOLLOW_MAX_FAILURES = 5;
// Questions about the version as the first stream of a run opens, before a line of it is shown.
constexpr int FIRST_LEARNING_TRIES = 3;

constexpr std::string_view NEW_RUN = "The kernel was run again — its new run's log follows from the first line.";
// A later version after lines were shown, whose replay did not tell another run apart.
constexpr std::string_view LATER_HERE =
    "Kaggle names a later version of the kernel than when this log began: the lines from here on could not be "
    "confirmed as the same run's.";
constexpr std::string_view LATER_IN_LOG =
    "Kaggle named a later version of the kernel than when this log began: the log above could not be confirmed as "
    "one run's.";
constexpr std::string_view NO_STATE = "Kaggle does not answer whether the run is still going — still following.";
constexpr std::string_view QUEUED = "The run waits in Kaggle's queue — its log follows once a worker takes it.";
constexpr std::string_view STREAM_LOST = "Log stream lost, and Kaggle could not be asked whether the run is still going.";
constexpr std::string_view NOTHING_CAME =
    "Nothing came of the log, and Kaggle could not be asked whether the run is still going.";

std::string prog() { return std::string(state::identity::CLI_COMMAND); }

base::Clock::Duration backoff(int step) {
  return base::seconds(FOLLOW_BACKOFF[static_cast<std::size_t>(std::min(step, 4))]);
}

std::string without_trailing_newlines(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// Output that can no longer be written ends the follow; the command knows which output it was,
// and whether its reader went away (a pager that quit, `| head`) or it failed.
[[noreturn]] void stop_writing(const base::OsError& e) { throw WriteFailed{e}; }

void fetch_once(const std::string& kernel_ref, const LineSink& write) {
  ui::note("Live log streaming is not supported by this kaggle SDK version.");
  ui::note("Falling back to a one-shot fetch — upgrade with: " + std::string(UPGRADE_COMMAND));
  try {
    each_fetched_line(kernel_ref, write);
  } catch (const WriteFailed& failed) {
    stop_writing(failed.error);
  }
}

class Follower {
 public:
  Follower(const std::string& kernel_ref, const LineSink& write, base::Clock& clock, const LineSink& new_run,
           const CheckBudget& checks, const QuietBounds& quiet)
      : ref_(kernel_ref),
        write_(write),
        new_run_(new_run),
        clock_(clock),
        shown_(line_counter()),
        version_(kernel_ref, checks),
        quiet_(kernel_ref, quiet,
               {.unanswered = [] { ui::note(std::string(NO_STATE)); }, .queued = [] { ui::note(std::string(QUEUED)); }}) {}

  void run() {
    // Learned beside the first attempts, for a follow whose stream never opens: its fetched log
    // may be a later run's.
    version_.learn_beside();
    while (true) {
      std::size_t handed = seen_;
      std::size_t count = 0;
      std::size_t replayed = 0;  // events this attempt brought, those already seen included
      bool at_end = false;
      service::StreamStop stop;
      try {
        QuietWatch::Attempt watched(quiet_, stop);
        count = service::stream_logs(
            ref_,
            [&](const std::string& text) {
              if (later_) take_the_later_run();
              ++handed;  // counted before printing: a failure while printing must not print it again
              shown_.add(text);
              write_(without_trailing_newlines(text));
            },
            {.seen_count = seen_,
             .seen_log = &seen_log_,
             .should_stop =
                 [&] {
                   ++replayed;
                   quiet_.brought();
                   return false;
                 },
             .opened = [this] { check_opened(); },
             .stop = &stop,
             .run_ended = last_look_,
             .at_end = &at_end});
      } catch (const kaggle::MissingOperation&) {
        return fetch_once(ref_, write_);
      } catch (const base::OsError& e) {
        return stop_writing(e);
      } catch (const service::RunReplaced&) {
        if (!run_again()) return;
        continue;
      } catch (const std::exception& e) {
        if (!failed(e, handed)) return;
        quiet_.pause(clock_, backoff(failures_));
        continue;
      }
      // Answered or not, an attempt that brought nothing while Kaggle left the run's state
      // unanswered: nothing tells whether the run goes on.
      if (quiet_.state_lost()) give_up_unknown(NOTHING_CAME);
      if (quiet_.gave_up()) {
        // Accepted and never answered: a lost attempt, which has waited long enough already.
        const service::LogStreamInterrupted unanswered(
            seen_, std::make_exception_ptr(kaggle::NetworkError("the log stream did not answer")));
        if (!failed(unanswered, handed)) return;
        continue;
      }
      if (later_ && at_end && !settle_the_later_run(replayed)) {
        if (!run_again()) return;
        continue;
      }
      if (!ended_cleanly(count, at_end)) return;
    }
  }

 private:
  // Counts the whole lines handed on into lines_shown_, as `logs` splits them, holding no text.
  LineSplitter line_counter() {
    return LineSplitter([this](const std::string&) { ++lines_shown_; }, 0);
  }

  // The stream could not bring the run's whole log: the lines of it not shown, from the log as
  // `logs` fetches it. Its failures pass, for the follow to end as a failed fetch does.
  void show_the_rest() {
    shown_.finish();  // a last line shown without its line end was shown all the same
    std::size_t line = 0;
    try {
      each_fetched_line(ref_, [&](const std::string& text) {
        if (line++ >= lines_shown_) write_(text);
      });
    } catch (const WriteFailed& failed) {
      stop_writing(failed.error);
    }
  }

  // show_the_rest() once the last question has said whose log Kaggle holds now: a later run's
  // is told as one, and comes from its first line, when nothing of the run was shown. After
  // lines of it, the number alone proves no other run, and the lines shown are not shown again.
  void show_the_rest_of_this_run() {
    if (newer_version(1, base::Clock::Duration::max(), true)) {
      if (seen_ == 0 && !run_again()) return;
      if (seen_ > 0) doubt(true);
    }
    show_the_rest();
  }

  // A later number than the run's, after lines of it were shown, that the replay could not tell
  // from the run's own (a read that lagged) nor prove another run's: said once, where the lines
  // go on when they do (`here`), on standard error, in the copy, and in JSON mode as `execute`
  // marks a run it could not tie. The ending says it again.
  void doubt(bool here) {
    if (doubted_) return;
    doubted_ = true;
    ui::data({{"ref", ref_}, {"run_confirmed", false}}, {.command = "logs"});
    if (here) warn_everywhere(LATER_HERE);
  }

  // What every ending of a log whose runs could not be told apart carries, the copy's too.
  void say_doubt() {
    if (doubted_) warn_everywhere(LATER_IN_LOG);
  }

  // A warning on standard error and in the copy of the log, between its lines.
  void warn_everywhere(std::string_view warning) {
    ui::warn_note(warning);
    try {
      if (new_run_) new_run_("⚠  " + std::string(warning));
    } catch (const base::OsError& e) {
      stop_writing(e);
    }
  }

  // As a stream opens: a version later than the run's is another run when nothing of this one
  // was shown; else only the lines tell (a read that lagged when the run's was learned names
  // the run's own number later).
  void check_opened() {
    // The stream is the run's from here: what was learned before it may name a later run,
    // pushed before it opened.
    if (!opened_any_) {
      opened_any_ = true;
      version_.forget();
    }
    if (!newer_version(FIRST_LEARNING_TRIES, base::seconds(version_.budget().line_grace))) return;
    if (seen_ == 0) throw service::RunReplaced();
    later_ = true;
  }

  // A later number was answered, and the replay went on past the events seen with a new line:
  // a log that had come to its end and goes on is another run's; else the run's log goes on,
  // and the later number is its own.
  void take_the_later_run() {
    if (log_ended_) throw service::RunReplaced();
    doubt(true);
    version_.take_later();
    later_ = false;
  }

  // A later number was answered, and the log came to its end with no new line: false when it is
  // shorter than the events seen (another run's whole log); else it is the log shown, whole, and
  // the later number is its own.
  bool settle_the_later_run(std::size_t replayed) {
    if (replayed < seen_log_.size()) return false;
    doubt(false);
    version_.take_later();
    later_ = false;
    return true;
  }

  // A broken or failed attempt; false when the follow gives up.
  bool failed(const std::exception& e, std::size_t handed) {
    const auto* cut = dynamic_cast<const service::LogStreamInterrupted*>(&e);
    if (cut) {
      std::size_t progress = std::max(cut->count(), handed);
      if (progress > seen_) {
        seen_ = progress;
        failures_ = 0;
        queued_ = false;
      } else if (!queued_ && !quiet_.queued()) {
        ++failures_;
      }
    } else {
      // Not the stream's doing: no progress, but what was handed on is never handed on again.
      seen_ = std::max(seen_, handed);
      ++failures_;
    }
    // Found over beside the attempts: what they did not bring is fetched now. Nor is the follow
    // held once the questions beside the attempts went unanswered a few times in a row.
    if (cut && quiet_.ended()) return lost_after_the_end();
    if (cut && failures_ > 0 && quiet_.unanswered() > QUIET_STATE_GRACE) give_up_unknown();
    if (failures_ < FOLLOW_MAX_FAILURES && !(cut && queued_)) return true;
    if (!cut) {
      ui::note("Log stream lost after " + std::to_string(failures_) + " attempts: " +
               service::shown_text(e.what(), ui::standard_error()));
      ui::note("Fetch the whole log with:  " + prog() + " logs " + ref_);
      say_doubt();
      return false;
    }
    std::optional<service::RunState> state = ask_state();
    if (!state) {
      if (quiet_.unanswered() <= QUIET_STATE_GRACE) return true;
      give_up_unknown();
    }
    if (state->kind() == service::RunState::Kind::Queued || queued_) {
      // No worker had the run, so Kaggle had no stream to give: nothing was lost. While it waits,
      // each failed attempt asks again; once it has left the queue, attempts count afresh.
      queued_ = state->kind() == service::RunState::Kind::Queued;
      failures_ = 0;
      return true;
    }
    if (service::is_terminal(*state)) return lost_after_the_end();
    if (!warned_) {
      ui::note("Log stream keeps dropping — still reconnecting; the run is alive.");
      warned_ = true;
    }
    return true;
  }

  // The run's state now, asked as the questions beside the stream are and within their bound
  // (after the log's end mark, within a brief look): nothing when Kaggle did not answer in time.
  std::optional<service::RunState> ask_state(bool after_end = false) { return quiet_.ask_now(after_end); }

  // The stream was lost and the run has ended: what it did not bring comes from the fetched log.
  bool lost_after_the_end() {
    ui::note("Log stream lost, and the run has finished.");
    show_the_rest_of_this_run();
    say_doubt();
    return false;
  }

  // No state question was answered, a few in a row (those beside the stream included): the log
  // shown may not be whole.
  [[noreturn]] void give_up_unknown(std::string_view why = STREAM_LOST) {
    ui::note(std::string(why));
    ui::note("Re-attach with:  " + prog() + " logs " + ref_ + " --follow");
    show_the_rest_of_this_run();
    say_doubt();
    throw RunEndUnknown(std::string(why));
  }

  // Whether Kaggle names a later version than the run's, waiting for the answers at most
  // `wait` (within the budget). The run's version is learned only from an answer waited for
  // before a line of it is shown, asked up to `tries` times: learned later, it could be a newer
  // run's, which would then pass for the run whose lines were shown; a later number becomes the
  // run's only once its lines went on past it (take_later). No number: the run is told by its
  // lines alone.
  // The follow's last question (`last`) may spend the budget's confirming share.
  bool newer_version(int tries, base::Clock::Duration wait, bool last = false) {
    if (seen_ > 0 && !version_.known()) return false;
    const auto until = std::chrono::steady_clock::now() + std::min(wait, base::seconds(version_.budget().seconds));
    for (int tried = 1;; ++tried) {
      const auto left = std::max(base::Clock::Duration::zero(), until - std::chrono::steady_clock::now());
      const Verdict said = last ? version_.confirm(left) : version_.check(left);
      if (said == Verdict::Later) return true;
      if (version_.known() || tried >= tries || std::chrono::steady_clock::now() >= until) return false;
    }
  }

  // The replay was not the log already printed: the kernel was run again, and Kaggle's log is
  // the new run's. It follows from its first line, at once, after one note (and, in JSON mode,
  // one document) that tells the two runs apart. False when the note cannot be written.
  bool run_again() {
    ui::note(std::string(NEW_RUN));
    try {
      ui::data({{"ref", ref_}, {"new_run", true}}, {.command = "logs"});
      if (new_run_) new_run_(std::string(NEW_RUN));
    } catch (const base::OsError& e) {
      stop_writing(e);
      return false;
    }
    seen_ = 0;
    seen_log_.clear();
    shown_ = line_counter();
    lines_shown_ = 0;
    version_.follow_newest();
    failures_ = 0;
    queued_ = false;
    quiet_.new_run();
    last_look_ = false;  // the new run goes on
    log_ended_ = false;
    later_ = false;
    doubted_ = false;  // the log from here on is the new run's alone
    return true;
  }

  // The stream ended: an idle cut, not the end of the run. False when the run has finished.
  // `at_end`: the log came to its end, not a stream that just closed.
  bool ended_cleanly(std::size_t count, bool at_end) {
    seen_ = count;
    failures_ = 0;
    queued_ = false;
    if (at_end) log_ended_ = true;
    std::optional<service::RunState> state;
    // A log that came to its end is a finished run's: its state is only looked at briefly (a
    // read that lags may still call it running), never waited for.
    if (!quiet_.ended()) state = ask_state(at_end);
    // Unanswered after a stream that never reached the log's end: it goes on, for a few.
    if (!state && !quiet_.ended() && !at_end && quiet_.unanswered() > QUIET_STATE_GRACE) give_up_unknown();
    // Found over beside the stream, or a log that came to its end (which only a finished run's
    // does) when Kaggle could not be asked.
    if (state ? service::is_terminal(*state) : quiet_.ended() || at_end) {
      // The end Kaggle answered may be a newer run's, one this follow has not shown a line of.
      // After lines of it, the lines tell: one look more, told the run has ended.
      if (newer_version(1, base::Clock::Duration::max(), true)) {
        if (seen_ == 0) return run_again();
        later_ = true;
        if (!last_look_) {
          last_look_ = true;
          return true;
        }
        doubt(false);  // nothing told another run apart: no line is shown twice, and it is said
        version_.take_later();
        later_ = false;
      }
      // The stream closed holding its last events back for a token's end: one attempt more,
      // told the run has ended, reads its log to the end. Only one: it may be cut short again,
      // and the fetched log then brings what it held back.
      if (seen_log_.held_back(count)) {
        if (!last_look_) {
          last_look_ = true;
          return true;
        }
        show_the_rest();
      } else if (!at_end) {
        // Closed without its end mark: what the log holds past the lines shown may never have come.
        show_the_rest();
      }
      ui::note("Run finished.  The complete log:  " + prog() + " logs " + ref_);
      say_doubt();
      return false;
    }
    quiet_.pause(clock_, backoff(idle_));
    ++idle_;
    return true;
  }

  const std::string& ref_;
  const LineSink& write_;
  const LineSink& new_run_;
  base::Clock& clock_;
  std::size_t seen_ = 0;  ///< events consumed, replays included
  service::SeenLog seen_log_;  ///< the run's events seen so far, to tell its replays from another run's log
  std::size_t lines_shown_ = 0;  ///< whole lines of the run's log handed on, counted as `logs` splits them
  LineSplitter shown_;           ///< counts them; holds no text
  int failures_ = 0;      ///< failed attempts in a row without progress
  int idle_ = 0;          ///< clean ends so far; never reset
  bool queued_ = false;   ///< the last state question found the run waiting for a worker
  bool warned_ = false;
  bool last_look_ = false;  ///< the run has ended: one attempt more reads its log to the end
  bool opened_any_ = false;  ///< a stream opened: the version learned beside it is dropped
  bool log_ended_ = false;  ///< an attempt brought the run's log to its end
  bool later_ = false;      ///< a later number was answered; the log has not yet told whose it is
  bool doubted_ = false;    ///< a later number was taken for the run's without proof either way
  RunVersion version_;      ///< the run followed, learned at its first answer
  QuietWatch quiet_;        ///< the run's state, asked beside the attempts while nothing comes
};

}  // namespace

void follow_logs(const std::string& kernel_ref, const LineSink& write, base::Clock& clock, const LineSink& new_run,
                 const CheckBudget& checks, const QuietBounds& quiet) {
  Follower(kernel_ref, write, clock, new_run, checks, quiet).run();
}

}  // namespace commands::watching::detail
