#include "dashboard/workers.h"

#include <algorithm>
#include <cmath>

#include "base/text.h"
#include "commands/ending.h"
#include "kaggle/errors.h"
#include "service/credentials.h"
#include "service/failures.h"
#include "service/quota_cache.h"
#include "state/identity.h"
#include "ui/questions.h"

namespace dashboard {

namespace {

constexpr std::string_view NOTEBOOKS_PREFIX = "notebooks: ";
constexpr std::string_view STATUS_PREFIX = "status: ";
constexpr std::string_view QUOTA_PREFIX = "quota: ";
constexpr std::string_view STREAM_PREFIX = "log stream: ";

std::string with(std::string_view prefix, const std::string& text) { return std::string(prefix) + text; }

// One poller: fetch, file its failures, wait out the cadence; ends on the stop event or when
// Kaggle ends the session for good.
void poll(DashboardState& state, std::string_view prefix, double cadence, Pace& pace, const std::function<void()>& fetch) {
  std::shared_ptr<Event> wake = state.new_wakeup();
  while (true) {
    try {
      fetch();
    } catch (const service::NoClient& e) {
      state.set_fatal(with(prefix, fatal(commands::worded(e))));
      return;
    } catch (const base::Abort& e) {
      if (!e.interrupted()) throw;
      // Ctrl-C is the main thread's to act on; a request it cut short is simply not answered.
    } catch (const std::exception& e) {
      state.set_error(with(prefix, brief(e)));
    }
    if (!sleep(state, *wake, cadence, pace)) return;
  }
}

// The version of the run whose log the pane shows, as the notebook list names it. Kaggle answers
// only for a kernel's newest run and every push makes the next version, so a later version
// listed is a new run, whatever its log says (it may print the very lines shown). The version
// is learned from the first list answered after the log was had afresh: a list older than the
// run shown never passes for a new run. When that list came only after lines were shown, it may
// already name a run pushed since they were: a number above the one listed as the log was had
// afresh leaves the log shown unconfirmed as one run's.
class ShownVersion {
 public:
  /// What the lists say of the log shown.
  enum class Seen { Same, RunAgain, Unconfirmed };

  explicit ShownVersion(const DashboardState& state) : state_(state), before_(state.listed_version()) {}

  /// The log is had afresh: its version is the next one listed.
  void forget() {
    version_.reset();
    before_ = state_.listed_version();
    at_first_line_.reset();
  }
  /// A line of the log was shown: the list as the first one came is kept.
  void shown() {
    if (!at_first_line_) at_first_line_ = state_.listed_version();
  }
  /// Whether the list names a later version than the one shown.
  Seen look() {
    const ListedVersion listed = state_.listed_version();
    if (!numbered(listed.version)) return Seen::Same;
    if (version_) return *listed.version > *version_ ? Seen::RunAgain : Seen::Same;
    if (listed.lists <= before_.lists) return Seen::Same;
    // A list answered before the first line names the run of the lines.
    if (at_first_line_ && at_first_line_->lists > before_.lists && numbered(at_first_line_->version)) {
      version_ = at_first_line_->version;
      return *listed.version > *version_ ? Seen::RunAgain : Seen::Same;
    }
    version_ = listed.version;
    const bool later = at_first_line_ && numbered(before_.version) && *listed.version > *before_.version;
    return later ? Seen::Unconfirmed : Seen::Same;
  }
  /// The pane shows the listed run from its first line now.
  void follow_listed() {
    version_ = state_.listed_version().version;
    if (version_ && *version_ < 1) version_.reset();
  }

 private:
  // Kaggle numbers versions from 1: anything else is no number.
  static bool numbered(std::optional<std::int64_t> version) { return version && *version >= 1; }

  const DashboardState& state_;
  std::optional<std::int64_t> version_;
  ListedVersion before_;                        // as the log was had afresh
  std::optional<ListedVersion> at_first_line_;  // as its first line was shown
};

}  // namespace

Service kaggle_service() {
  return {
      .list_notebooks = [] { return service::kernels::list_kernels({.mine = true, .search = "", .page_size = NOTEBOOK_PAGE_SIZE}); },
      .kernel_status = [](const std::string& ref) { return service::kernel_status(ref); },
      .stream_logs = [](const std::string& ref, const service::OnLine& on_line,
                        const service::StreamOptions& options) { return service::stream_logs(ref, on_line, options); },
      .username = [] { return service::whoami().username; },
      .quota = [] { return service::fetch_quota(); },
  };
}

bool sleep(DashboardState& state, Event& wake, double seconds, Pace& pace) {
  const auto deadline = pace.now() + base::seconds(seconds);
  const auto step = base::seconds(SLEEP_STEP);
  while (true) {
    if (state.stop().is_set()) return false;
    auto remaining = deadline - pace.now();
    if (remaining <= base::Clock::Duration::zero()) return true;
    if (pace.wait(wake, std::min(remaining, step))) {
      wake.clear();
      return true;
    }
  }
}

void poll_notebooks(DashboardState& state, const Service& service, Pace& pace) {
  poll(state, NOTEBOOKS_PREFIX, NOTEBOOKS_EVERY, pace, [&] { state.set_notebooks(service.list_notebooks()); });
}

void poll_status(DashboardState& state, double interval, const Service& service, Pace& pace) {
  poll(state, STATUS_PREFIX, std::max(MIN_INTERVAL, interval), pace, [&] {
    Attachment current = state.attachment();
    if (!current.ref || current.ref->empty()) return;
    state.set_status_for(current.generation, service.kernel_status(*current.ref));
  });
}

void poll_account(DashboardState& state, const Service& service, Pace& pace) {
  poll(state, QUOTA_PREFIX, QUOTA_EVERY, pace, [&] {
    // Through the service layer, so a login Kaggle refuses mid-session is signed in afresh
    // like every other request, instead of showing as an error until the next pass.
    state.set_username(service.username());
    state.set_quota(quota_from_response(service.quota()));
  });
}

void stream(DashboardState& state, const Service& service, Pace& pace, service::StreamStop* cut) {
  std::optional<Attachment> key;
  std::size_t count = 0;
  // The run's events had, to tell its replays from another run's log: the kernel run again
  // from elsewhere while no poll saw its last run end.
  service::SeenLog seen_log;
  // A finished run's log comes whole with every attach and never grows: once one whole replay
  // came after the run was seen to end, the streamer waits for a refresh or an attach (each
  // sets this), or for the poller to see the kernel run again, instead of fetching it all again.
  std::shared_ptr<Event> asked = state.new_wakeup();
  bool whole = false;
  // Once the run was seen to end, here or by a poll while the streamer was not looking, a poll
  // that finds the kernel going again is a new run, whose log starts afresh: nothing of it is
  // skipped as already shown.
  bool ended_before = false;
  std::uint64_t ends_known = state.run_ends_seen();
  // The run has ended and its stream was cut short holding its last events back for a token's
  // end: one replay more was had to read them. Only one: it may be cut short again.
  bool looked_again = false;
  // Without a status answer the run's end cannot be seen: from the second replay in a row that
  // brings nothing new (a running run's stream may end early once), each doubles the wait
  // before the next, up to STREAM_QUIET_MAX, until a line comes, a refresh, an attach or
  // following again is asked for, or a poll answers.
  int idle_replays = 0;
  bool resting = false;
  base::Clock::TimePoint resting_until{};
  ShownVersion shown_version(state);
  // What was had of the run's log is forgotten: the next replay is shown from its first line.
  auto forget_log = [&](std::uint64_t ends) {
    count = 0;
    seen_log.clear();
    looked_again = whole = ended_before = false;
    ends_known = ends;
    shown_version.forget();
  };
  auto pause = [&](double seconds) { return pace.wait(state.stop(), base::seconds(seconds)); };
  // A queued run has no log stream until a worker takes it: a failed request then is no fault.
  auto failed = [&](const std::exception& e) {
    if (!state.run_queued()) state.set_error(with(STREAM_PREFIX, brief(e)));
  };
  while (!state.stop().is_set()) {
    const Attachment current = state.attachment();
    if (!key || *key != current) {
      key = current;
      forget_log(state.run_ends_seen());
      idle_replays = 0;
      resting = false;
    }
    if (!current.ref || current.ref->empty() || !state.following()) {
      idle_replays = 0;  // following again looks at once
      resting = false;
      if (pause(STREAM_IDLE)) return;
      continue;
    }
    const std::uint64_t ends = state.run_ends_seen();
    const ShownVersion::Seen listed = shown_version.look();
    if ((ended_before || ends != ends_known) && !state.run_finished()) {  // the kernel runs again
      forget_log(ends);
      state.clear_log_for(current.generation);
    } else if (listed == ShownVersion::Seen::RunAgain) {  // run again elsewhere before its run was seen to end
      forget_log(ends);
      shown_version.follow_listed();
      idle_replays = 0;
      resting = false;
      state.clear_log_for(current.generation);
    } else if (listed == ShownVersion::Seen::Unconfirmed) {
      state.mark_log_unconfirmed_for(current.generation);
    }
    if (resting) {
      // A poll that answers ends the rest, unless it found the run over: its log is what is asked.
      if (pace.wait(*asked, base::seconds(STREAM_IDLE)) || (state.run_state_known() && !state.run_finished())) {
        asked->clear();
        idle_replays = 0;
        resting = false;
      } else if (pace.now() >= resting_until) {
        resting = false;
      }
      continue;
    }
    if (whole) {
      if (pace.wait(*asked, base::seconds(STREAM_IDLE))) {
        asked->clear();
        whole = false;
      }
      continue;
    }
    const bool ended = state.run_finished();
    if (ended) asked->clear();  // a refresh from here on asks for one more replay
    ended_before = ended_before || ended;
    auto should_stop = [&] { return state.stop().is_set() || state.attachment() != current || !state.following(); };
    std::size_t replayed = 0;  // events the attempt brought, those shown before included
    bool at_end = false;
    service::StreamOptions options{.seen_count = count,
                                   .seen_log = &seen_log,
                                   .should_stop =
                                       [&] {
                                         ++replayed;
                                         return should_stop();
                                       },
                                   .stop = cut,
                                   .run_ended = ended,
                                   .at_end = &at_end};
    // Tagged with the attachment: a line still in flight when another attach empties the pane
    // must not land in the new kernel's log.
    service::OnLine on_line = [&](const std::string& line) {
      shown_version.shown();
      state.append_log_for(current.generation, line);
    };
    double wait = STREAM_RETRY;
    const std::size_t shown = count;
    try {
      count = service.stream_logs(*current.ref, on_line, options);
      wait = STREAM_REATTACH;
      // A replay cut short holding its last events back for a token's end was not whole.
      const bool look_again = ended && !should_stop() && seen_log.held_back(count) && !looked_again;
      looked_again = looked_again || look_again;
      // Nor was an answer with no log in it (204, an empty body), though an ended run's stream
      // that closes between lines has brought its log: it is asked for again, less and less often.
      const bool short_of_the_end = ended && !at_end && replayed == 0 && !should_stop();
      whole = ended && !short_of_the_end && !should_stop() && !look_again;
      if (count > shown || (state.run_state_known() && !short_of_the_end)) {
        idle_replays = 0;
      } else if (!should_stop() && ++idle_replays >= 2) {
        const double quiet = std::min(STREAM_REATTACH * std::pow(2.0, idle_replays - 1), STREAM_QUIET_MAX);
        asked->clear();
        resting = true;
        resting_until = pace.now() + base::seconds(quiet);
        continue;
      }
    } catch (const service::RunReplaced&) {
      // The log is a new run's: the pane shows it from its first line, at once.
      forget_log(state.run_ends_seen());
      idle_replays = 0;
      state.clear_log_for(current.generation);
      continue;
    } catch (const kaggle::MissingOperation&) {
      state.set_error(std::string(NO_STREAMING_LINE));
      return;
    } catch (const service::NoClient& e) {
      state.set_fatal(with(STREAM_PREFIX, fatal(commands::worded(e))));
      return;
    } catch (const service::LogStreamInterrupted& e) {
      failed(e);
      // What the broken attempt showed stays shown: resume after it.
      count = std::max(count, e.count());
    } catch (const base::Abort& e) {
      if (!e.interrupted()) throw;
      // Ctrl-C is the main thread's to act on.
    } catch (const std::exception& e) {
      failed(e);
    }
    if (!whole && pause(wait)) return;
  }
}

std::string fatal(const base::ProcessExit& exc) {
  std::string payload = base::text::strip(exc.message().value_or(""));
  std::string first = payload.empty() ? "" : base::text::strip(base::text::splitlines(payload).front());
  if (!first.empty()) return first;
  return "Kaggle refused the request — try " + std::string(state::identity::CLI_COMMAND) + " auth --status";
}

std::string brief(const std::exception& exc) { return ui::one_line(exc); }

}  // namespace dashboard
