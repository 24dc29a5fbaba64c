#include "commands/run/watching/run_version.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/signals.h"
#include "base/text.h"
#include "kaggle/errors.h"
#include "service/kernels/source.h"

namespace commands::watching {

namespace {

using Steady = std::chrono::steady_clock;

// A question's thread may end a little after its deadline: it is waited for that much longer.
constexpr auto FINISHING = std::chrono::milliseconds(100);
// How often a wait looks at Ctrl-C and at its asker's wish to give up.
constexpr auto SLICE = std::chrono::milliseconds(50);

struct Question {
  Steady::time_point asked;
  Steady::time_point deadline;
  bool before_push = false;
  bool teaches = true;  // its answer may be the run's version, when none is known yet
  bool done = false;
  bool late = false;  // its asker stopped waiting for it
  Verdict verdict = Verdict::Unknown;
};

bool usable(std::optional<std::int64_t> number) { return number && *number >= 1; }

Steady::duration real(double seconds) {
  return std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(std::max(0.0, seconds)));
}

}  // namespace

struct RunVersion::State {
  std::mutex mutex;
  std::condition_variable cv;
  std::string ref;
  CheckBudget budget;
  std::optional<std::int64_t> before;  // the kernel's version before the push
  bool pushed = false;
  std::optional<std::int64_t> own;
  bool tied = false;  // `own` is surely the run's, not a number a later push may have made
  std::optional<std::int64_t> later;  // the highest number answered above `own`
  Steady::duration spent{};
  std::shared_ptr<Question> out;  // at most one question at a time
  Steady::time_point quiet_until;  // none is asked before, as a refusal's Retry-After said
  std::function<void()> on_later;

  // What the budget leaves now: outside the confirming share, unless `confirming`.
  Steady::duration left(Steady::time_point now, bool confirming) const {
    const Steady::duration used = spent + (out ? now - out->asked : Steady::duration::zero());
    const double share = confirming ? 0 : std::clamp(budget.confirm_share, 0.0, 1.0) * budget.seconds;
    return std::max(Steady::duration::zero(), real(budget.seconds - share) - used);
  }

  Verdict judge(std::optional<std::int64_t> current, bool may_learn) {
    const Verdict said = verdict_on(current, may_learn);
    if (said == Verdict::Later) later = std::max(later.value_or(*current), *current);
    return said;
  }

  Verdict verdict_on(std::optional<std::int64_t> current, bool may_learn) {
    if (!usable(current)) return Verdict::Unknown;
    if (before && *current <= *before) return Verdict::Unknown;  // Kaggle still names the version before the push
    if (!own) {
      if (pushed) {
        // Without a number of the push's own, the first one above the version before it: the
        // run's, unless another push came between, so it ties the run only right after it.
        if (!before) return Verdict::Unknown;
        own = current;
        tied = *current == *before + 1;
        return tied ? Verdict::Ours : Verdict::Unknown;
      }
      // A follower's run is the one of the first answer its asker waited for.
      if (!may_learn) return Verdict::Unknown;
      own = current;
      tied = true;
      return Verdict::Ours;
    }
    if (*current > *own) return Verdict::Later;
    return *current == *own && tied ? Verdict::Ours : Verdict::Unknown;
  }
};

namespace {

using State = RunVersion::State;

// Sends a question on a thread of its own, ended by `cap` (within what the budget leaves);
// nothing when the budget is spent, or while Kaggle asked to be left alone. Called holding the
// state's lock, with none out.
std::shared_ptr<Question> ask(const std::shared_ptr<State>& st, Steady::duration cap, bool before_push,
                              bool confirming = false, bool teaches = true) {
  const auto now = Steady::now();
  const Steady::duration limit = std::min(cap, st->left(now, confirming));
  if (limit <= Steady::duration::zero() || now < st->quiet_until) return nullptr;
  auto q = std::make_shared<Question>();
  q->asked = now;
  q->deadline = now + limit;
  q->before_push = before_push;
  q->teaches = teaches;
  st->out = q;
  const double seconds = std::chrono::duration<double>(limit).count();
  std::thread([st, q, ref = st->ref, seconds] {
    std::optional<std::int64_t> current;
    std::optional<double> quiet;  // Kaggle asked us to wait so long before asking again
    try {
      current = service::kernels::current_version(ref, seconds);
    } catch (const kaggle::HttpError& e) {
      if (e.status() == 429) quiet = e.retry_after();
    } catch (...) {
      // Failed, refused, slow or interrupted: it says nothing.
    }
    std::function<void()> tell;
    {
      std::lock_guard lock(st->mutex);
      st->spent += Steady::now() - q->asked;
      if (quiet) st->quiet_until = std::max(st->quiet_until, Steady::now() + real(*quiet));
      if (st->out == q) st->out.reset();
      q->done = true;
      if (q->before_push) {
        if (!q->late && usable(current)) st->before = current;
      } else {
        q->verdict = st->judge(current, q->teaches && !q->late);
        if (q->verdict == Verdict::Later && q->late) tell = st->on_later;
      }
    }
    st->cv.notify_all();
    try {
      if (tell) tell();
    } catch (...) {
      // Nothing may leave a thread.
    }
  }).detach();
  return q;
}

// Waits, holding `lock`, until `q` is answered (true), or until `end` or `give_up` (false).
bool wait_for(State& st, std::unique_lock<std::mutex>& lock, const Question& q, Steady::time_point end,
              const std::function<bool()>& give_up) {
  while (!q.done) {
    base::signals::check();
    const auto now = Steady::now();
    if (now >= end || (give_up && give_up())) return false;
    st.cv.wait_for(lock, std::min<Steady::duration>(end - now, SLICE));
  }
  return true;
}

}  // namespace

RunVersion::RunVersion(std::string ref, CheckBudget budget) : state_(std::make_shared<State>()) {
  state_->ref = std::move(ref);
  state_->budget = budget;
}

RunVersion::RunVersion(const PushedRun& run, CheckBudget budget) : RunVersion(run.ref, budget) {
  state_->pushed = true;
  if (usable(run.version)) state_->own = run.version;
}

RunVersion::~RunVersion() { on_later({}); }

CheckBudget RunVersion::budget() const {
  std::lock_guard lock(state_->mutex);
  return state_->budget;
}

std::string RunVersion::ref() const {
  std::lock_guard lock(state_->mutex);
  return state_->ref;
}

void RunVersion::learn_before_push() {
  std::unique_lock lock(state_->mutex);
  if (state_->out) return;
  auto q = ask(state_, real(state_->budget.before_push), true);
  if (!q) return;
  if (!wait_for(*state_, lock, *q, q->deadline + FINISHING, {})) q->late = true;
}

void RunVersion::pushed(const std::string& answered_ref, std::optional<std::int64_t> version) {
  std::lock_guard lock(state_->mutex);
  if (base::text::lower_ascii(answered_ref) != base::text::lower_ascii(state_->ref)) state_->before.reset();
  state_->ref = answered_ref;
  state_->pushed = true;
  // A number not above the version before the push is a lagging answer: the run's is then the
  // first answered above it.
  if (usable(version) && (!state_->before || *version > *state_->before)) {
    state_->own = version;
    // A number further on than the next may follow another push made meanwhile, and a read
    // that lags names this push's number while that other run goes on: it ties nothing then.
    state_->tied = !state_->before || *version == *state_->before + 1;
  } else if (state_->before && !state_->out) {
    // Asked at once, beside what follows: the sooner the first number after the push comes,
    // the less room another push has had to come first.
    ask(state_, state_->left(Steady::now(), false), false);
  }
}

namespace {

// check() and confirm(): waits for a question still out, then asks.
Verdict ask_and_wait(const std::shared_ptr<State>& st, Steady::duration wait, const std::function<bool()>& give_up,
                     bool confirming, bool teaches = true) {
  std::unique_lock lock(st->mutex);
  if (give_up && give_up()) return Verdict::Unknown;
  // No wait outlasts the budget, so the longest asked for is as long as it lets.
  const auto until = Steady::now() + std::min(wait, real(st->budget.seconds) + FINISHING);
  while (std::shared_ptr<Question> prior = st->out) {
    if (!wait_for(*st, lock, *prior, std::min(until, prior->deadline + FINISHING), give_up)) return Verdict::Unknown;
    if (prior->verdict == Verdict::Later) return Verdict::Later;
  }
  if (!teaches && !st->own) return Verdict::Unknown;  // nothing to tell an answer by
  // A pushed run's question may still tell a later version after its asker stopped waiting; a
  // follower's teaches nothing then, so it is asked no longer than it is waited for.
  const Steady::duration left = st->left(Steady::now(), confirming);
  const Steady::duration cap =
      st->pushed ? left : std::min(left, std::max(Steady::duration::zero(), until - Steady::now()));
  auto q = ask(st, cap, false, confirming, teaches);
  if (!q) return Verdict::Unknown;
  if (wait_for(*st, lock, *q, std::min(until, q->deadline + FINISHING), give_up)) return q->verdict;
  q->late = true;
  return Verdict::Unknown;
}

}  // namespace

Verdict RunVersion::check(base::Clock::Duration wait, const std::function<bool()>& give_up) {
  return ask_and_wait(state_, wait, give_up, false);
}

Verdict RunVersion::confirm(base::Clock::Duration wait, bool may_learn) {
  return ask_and_wait(state_, wait, {}, true, may_learn);
}

Verdict RunVersion::judge(std::optional<std::int64_t> current) {
  std::lock_guard lock(state_->mutex);
  return state_->judge(current, true);
}

void RunVersion::on_later(std::function<void()> call) {
  std::lock_guard lock(state_->mutex);
  state_->on_later = std::move(call);
}

void RunVersion::learn_beside() {
  std::lock_guard lock(state_->mutex);
  if (state_->out || state_->own) return;
  ask(state_, state_->left(Steady::now(), false), false);
}

void RunVersion::forget() {
  std::lock_guard lock(state_->mutex);
  if (state_->out) state_->out->late = true;
  state_->own.reset();
  state_->tied = false;
  state_->later.reset();
}

double RunVersion::source_seconds() const {
  std::lock_guard lock(state_->mutex);
  const double left = std::chrono::duration<double>(state_->left(Steady::now(), true)).count();
  return std::min(state_->budget.source, std::max(left, SOURCE_FLOOR_SECONDS));
}

bool RunVersion::known() const {
  std::lock_guard lock(state_->mutex);
  return state_->own.has_value();
}

void RunVersion::follow_newest() {
  std::lock_guard lock(state_->mutex);
  state_->own.reset();
  state_->tied = false;
  state_->later.reset();
}

void RunVersion::take_later() {
  std::lock_guard lock(state_->mutex);
  if (!state_->later) return;
  state_->own = state_->later;
  state_->tied = true;
  state_->later.reset();
}

}  // namespace commands::watching
