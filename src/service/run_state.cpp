#include "service/run_state.h"

#include <algorithm>

#include "base/text.h"
#include "service/client_cache.h"
#include "service/fields.h"

namespace service {

namespace {

std::optional<std::string_view> alias(std::string_view key) {
  for (const auto& [from, to] : STATUS_ALIASES) {
    if (from == key) return to;
  }
  return std::nullopt;
}

}  // namespace

namespace detail {

RunState normalise_state(const base::Json& value) {
  if (value.is_null()) return "unknown";
  std::string raw = value.is_string() ? value.get<std::string>() : value.dump();
  std::string text = base::text::lower_ascii(base::text::strip(raw));
  // An enum member written with its type name ("KernelWorkerStatus.COMPLETE") reads as the member.
  if (auto dot = text.rfind('.'); dot != std::string::npos) text = text.substr(dot + 1);
  if (text.empty()) return "unknown";
  std::string key = base::text::replace_all(base::text::replace_all(text, "-", "_"), " ", "_");
  if (auto word = alias(key)) return std::string(*word);
  std::string compact = base::text::replace_all(key, "_", "");
  if (auto word = alias(compact)) return std::string(*word);
  if (compact.find("cancel") != std::string::npos) {
    return compact.find("request") != std::string::npos ? "cancelling" : "cancelled";
  }
  return key;
}

}  // namespace detail

bool is_terminal(const base::Json& state) {
  auto word = detail::normalise_state(state);
  return std::find(TERMINAL_STATES.begin(), TERMINAL_STATES.end(), word) != TERMINAL_STATES.end();
}

base::Json StatusRecord::to_json() const {
  base::Json out = {{"status", status}, {"failure", failure}, {"run_time", run_time}};
  if (elapsed) out["elapsed"] = *elapsed;
  return out;
}

namespace detail {

StatusRecord parse_status(const kaggle::KernelStatus& answer) {
  StatusRecord record;
  record.status = detail::normalise_state(answer.status);
  record.failure = answer.failure_message;
  record.run_time = sdk(answer.raw, {"runningDuration", "running_duration"});
  return record;
}

}  // namespace detail

StatusRecord kernel_status(const std::string& kernel_ref) {
  return detail::parse_status(with_client([&](kaggle::Client& client) { return client.kernels_status(kernel_ref); }));
}

}  // namespace service
