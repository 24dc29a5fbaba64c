/*
 * Turns the status words Kaggle reports into RunState values and builds the StatusRecord callers
 * show or write out. A query goes from kernel_status through with_client to parse_status, which
 * hands the raw word to normalise_state; that folds spellings in steps and falls back to the Other
 * kind. The WORDS table ties kinds to words in both directions, so the constructor and from_word
 * agree.
 */
#include "service/run_state.h"

#include <algorithm>
#include <stdexcept>
#include <variant>

#include "base/python_text.h"
#include "base/text.h"
#include "service/client_cache.h"
#include "service/kaggle_text.h"
#include "term/sanitize.h"

namespace service {

namespace {

using Kind = RunState::Kind;

constexpr std::array<std::pair<Kind, std::string_view>, 8> WORDS{{
    {Kind::Queued, "queued"},
    {Kind::Running, "running"},
    {Kind::Complete, "complete"},
    {Kind::Error, "error"},
    {Kind::Cancelling, "cancelling"},
    {Kind::Cancelled, "cancelled"},
    {Kind::Unknown, "unknown"},
    {Kind::Timeout, "timeout"},
}};

std::optional<Kind> alias(std::string_view key) {
  for (const auto& [from, to] : STATUS_ALIASES) {
    if (from == key) return to;
  }
  return std::nullopt;
}

}  // namespace

RunState::RunState(Kind kind) : kind_(kind) {
  // Other is absent from WORDS, so asking for it here throws; a state of that kind needs its text
  // and comes from from_word or other().
  auto named = std::find_if(WORDS.begin(), WORDS.end(), [&](const auto& entry) { return entry.first == kind; });
  if (named == WORDS.end()) throw std::invalid_argument("a run state of another kind is made from its word");
  word_ = std::string(named->second);
}

RunState RunState::from_word(std::string word) {
  auto named = std::find_if(WORDS.begin(), WORDS.end(), [&](const auto& entry) { return entry.second == word; });
  return {named == WORDS.end() ? Kind::Other : named->first, std::move(word)};
}

namespace detail {

RunState normalise_state(std::string_view raw) {
  std::string text = base::text::lower_ascii(base::text::strip(raw));
  // An enum member written with its type name ("KernelWorkerStatus.COMPLETE") reads as the member.
  if (auto dot = text.rfind('.'); dot != std::string::npos) text = text.substr(dot + 1);
  // Empty input ends here, and so does a word that ends in a dot: "status." leaves nothing after
  // the cut and reads as unknown.
  if (text.empty()) return RunState();
  std::string key = base::text::replace_all(base::text::replace_all(text, "-", "_"), " ", "_");
  // The alias table is tried with underscores first and then without them: "Cancel-Requested"
  // becomes "cancel_requested" and matches at once.
  if (auto kind = alias(key)) return RunState(*kind);
  std::string compact = base::text::replace_all(key, "_", "");
  if (auto kind = alias(compact)) return RunState(*kind);
  // Catches cancel spellings the table lacks: "cancellation_requested" holds both parts and is
  // Cancelling, while "user_cancel" is Cancelled, which is terminal and ends a wait.
  if (compact.find("cancel") != std::string::npos) {
    return RunState(compact.find("request") != std::string::npos ? Kind::Cancelling : Kind::Cancelled);
  }
  RunState state = RunState::from_word(key);
  // A word never seen is Kaggle's text, shown wherever a state is: kept to one row, without a
  // credential or a token.
  if (state.kind() == Kind::Other) state = RunState::other(term::single_line(masked_text(key)));
  return state;
}

}  // namespace detail

bool is_terminal(const RunState& state) {
  return std::find(TERMINAL_STATES.begin(), TERMINAL_STATES.end(), state.kind()) != TERMINAL_STATES.end();
}

base::Json StatusRecord::to_json() const {
  base::Json seconds;
  // The visit keeps the held type, so whole seconds stay an integer and fractional ones a double.
  // Without a run time the key is still written, with a default-constructed value.
  if (run_time) std::visit([&](auto value) { seconds = value; }, *run_time);
  base::Json out = {{"status", status.word()}, {"failure", failure}, {"run_time", seconds}};
  if (elapsed) out["elapsed"] = *elapsed;
  return out;
}

namespace detail {

StatusRecord parse_status(const kaggle::KernelStatus& answer) {
  StatusRecord record;
  record.status = detail::normalise_state(answer.status);
  record.failure = answer.failure_message;
  record.run_time = answer.running_duration;
  return record;
}

}  // namespace detail

std::string seconds_text(const kaggle::Seconds& seconds) {
  if (const auto* whole = std::get_if<long long>(&seconds)) return std::to_string(*whole);
  return base::python::float_repr(std::get<double>(seconds));
}

// Leaves elapsed and failed_polls at their defaults; poll_until_done fills those in for a wait.
StatusRecord kernel_status(const std::string& kernel_ref, std::optional<double> within_seconds, bool paced) {
  return detail::parse_status(
      with_client([&](kaggle::Client& client) { return client.kernels_status(kernel_ref, within_seconds, paced); }));
}

}  // namespace service
