#include "dashboard/state.h"

#include <algorithm>

namespace dashboard {

namespace {

constexpr std::string_view NOTHING_TO_ATTACH = "Nothing to attach to yet.";

}  // namespace

void LogTail::push(std::string line) {
  if (capacity_ == 0) return;
  if (lines_.size() >= capacity_) lines_.pop_front();
  lines_.push_back(std::make_shared<const std::string>(std::move(line)));
}

std::vector<std::string> LogTail::lines() const {
  std::vector<std::string> out;
  out.reserve(lines_.size());
  for (const auto& line : lines_) out.push_back(*line);
  return out;
}

bool LogTail::same_lines(const LogTail& other) const { return lines_ == other.lines_; }

bool shows_the_same(const Snapshot& a, const Snapshot& b) {
  return a.project == b.project && a.username == b.username && a.notebooks == b.notebooks &&
         a.selected == b.selected && a.ref == b.ref && a.status.status == b.status.status &&
         a.status.failure == b.status.failure && a.logs.same_lines(b.logs) && a.quota == b.quota &&
         a.follow == b.follow && a.error == b.error && a.fatal == b.fatal && a.log_unconfirmed == b.log_unconfirmed;
}

namespace detail {

std::string_view utf8_prefix(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  std::size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

std::string stored_line(std::string_view line) {
  while (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  // A notebook can print lines of megabytes; a pane never shows more than a row of one.
  if (line.size() > LOG_LINE_BYTES) return std::string(utf8_prefix(line, LOG_LINE_BYTES)) + "…";
  return std::string(line);
}

}  // namespace detail

DashboardState::DashboardState(std::optional<std::filesystem::path> project, std::optional<std::string> ref) {
  fields_.project = std::move(project);
  fields_.ref = std::move(ref);
}

Snapshot DashboardState::snapshot() const {
  std::lock_guard lock(mutex_);
  return fields_;
}

Attachment DashboardState::attachment() const {
  std::lock_guard lock(mutex_);
  return {fields_.ref, fields_.generation};
}

bool DashboardState::following() const {
  std::lock_guard lock(mutex_);
  return fields_.follow;
}

bool DashboardState::run_queued() const {
  std::lock_guard lock(mutex_);
  return fields_.status.status.kind() == service::RunState::Kind::Queued;
}

bool DashboardState::run_state_known() const {
  std::lock_guard lock(mutex_);
  return fields_.status.status.kind() != service::RunState::Kind::Unknown;
}

std::uint64_t DashboardState::run_ends_seen() const {
  std::lock_guard lock(mutex_);
  return ends_seen_;
}

bool DashboardState::run_finished() const {
  std::lock_guard lock(mutex_);
  return service::is_terminal(fields_.status.status);
}

ListedVersion DashboardState::listed_version() const {
  std::lock_guard lock(mutex_);
  ListedVersion out{.lists = lists_};
  if (!fields_.ref || lists_outdated_) return out;
  const auto& rows = fields_.notebooks;
  const auto row = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.ref == *fields_.ref; });
  if (row != rows.end()) out.version = row->version;
  return out;
}

std::optional<std::string> DashboardState::selected_ref() const {
  std::lock_guard lock(mutex_);
  return selected_ref_locked();
}

std::optional<std::string> DashboardState::selected_ref_locked() const {
  const auto& rows = fields_.notebooks;
  if (rows.empty()) return std::nullopt;
  int last = static_cast<int>(rows.size()) - 1;
  const std::string& ref = rows[static_cast<size_t>(std::clamp(fields_.selected, 0, last))].ref;
  if (ref.empty()) return std::nullopt;
  return ref;
}

std::vector<std::shared_ptr<Event>> DashboardState::wakeups_copy() const {
  std::lock_guard lock(mutex_);
  return wakeups_;
}

void DashboardState::set_notebooks(std::vector<service::kernels::KernelRow> rows) {
  std::lock_guard lock(mutex_);
  fields_.notebooks = std::move(rows);
  ++lists_;
  lists_outdated_ = false;
  int count = static_cast<int>(fields_.notebooks.size());
  if (fields_.selected >= count) fields_.selected = std::max(0, count - 1);
}

void DashboardState::store_status_locked(service::StatusRecord status) {
  if (service::is_terminal(status.status) && !service::is_terminal(fields_.status.status)) ++ends_seen_;
  fields_.status = std::move(status);
}

void DashboardState::set_status(service::StatusRecord status) {
  std::lock_guard lock(mutex_);
  store_status_locked(std::move(status));
}

bool DashboardState::set_status_for(std::uint64_t generation, service::StatusRecord status) {
  std::lock_guard lock(mutex_);
  if (fields_.generation != generation) return false;
  store_status_locked(std::move(status));
  return true;
}

void DashboardState::set_quota(std::optional<QuotaMap> quota) {
  std::lock_guard lock(mutex_);
  fields_.quota = std::move(quota);
}

void DashboardState::set_username(const std::optional<std::string>& name) {
  std::lock_guard lock(mutex_);
  fields_.username = name.value_or("");
}

void DashboardState::set_error(std::string message) {
  std::lock_guard lock(mutex_);
  fields_.error = std::move(message);
}

void DashboardState::set_fatal(std::string message) {
  std::lock_guard lock(mutex_);
  if (fields_.fatal.empty()) fields_.fatal = std::move(message);
}

void DashboardState::store_log_locked(std::string line) { fields_.logs.push(std::move(line)); }

void DashboardState::append_log(std::string_view line) {
  std::string kept = detail::stored_line(line);
  if (kept.empty()) return;
  std::lock_guard lock(mutex_);
  store_log_locked(std::move(kept));
}

bool DashboardState::append_log_for(std::uint64_t generation, std::string_view line) {
  std::string kept = detail::stored_line(line);
  if (kept.empty()) return false;
  std::lock_guard lock(mutex_);
  if (fields_.generation != generation) return false;
  store_log_locked(std::move(kept));
  return true;
}

void DashboardState::clear_log_for(std::uint64_t generation) {
  std::lock_guard lock(mutex_);
  if (fields_.generation != generation) return;
  fields_.logs.clear();
  fields_.log_unconfirmed = false;
}

void DashboardState::mark_log_unconfirmed_for(std::uint64_t generation) {
  std::lock_guard lock(mutex_);
  if (fields_.generation == generation) fields_.log_unconfirmed = true;
}

void DashboardState::outdate_listed_versions() {
  std::lock_guard lock(mutex_);
  lists_outdated_ = true;
}

void DashboardState::move(int delta) {
  std::lock_guard lock(mutex_);
  int count = static_cast<int>(fields_.notebooks.size());
  if (count == 0) return;
  fields_.selected = std::clamp(fields_.selected + delta, 0, count - 1);
}

void DashboardState::attach(const std::optional<std::string>& ref) {
  {
    std::lock_guard lock(mutex_);
    std::optional<std::string> target = ref && !ref->empty() ? ref : selected_ref_locked();
    if (!target || target->empty()) {
      fields_.error = NOTHING_TO_ATTACH;
      return;
    }
    fields_.ref = std::move(target);
    fields_.status = service::StatusRecord{};
    fields_.logs.clear();
    fields_.log_unconfirmed = false;
    ++fields_.generation;
    fields_.error.clear();
  }
  request_refresh();
}

void DashboardState::toggle_follow() {
  std::lock_guard lock(mutex_);
  fields_.follow = !fields_.follow;
}

void DashboardState::request_refresh() {
  std::vector<std::shared_ptr<Event>> wakeups;
  {
    std::lock_guard lock(mutex_);
    fields_.error.clear();
    wakeups = wakeups_;
  }
  for (const auto& wake : wakeups) wake->set();
}

void DashboardState::request(std::string action) {
  std::lock_guard lock(mutex_);
  fields_.pending = std::move(action);
}

std::optional<std::string> DashboardState::take_request() {
  std::lock_guard lock(mutex_);
  std::optional<std::string> taken = std::move(fields_.pending);
  fields_.pending.reset();
  if (stop_.is_set()) return std::nullopt;
  return taken;
}

void DashboardState::quit() {
  stop_.set();
  for (const auto& wake : wakeups_copy()) wake->set();
}

std::shared_ptr<Event> DashboardState::new_wakeup() {
  auto wake = std::make_shared<Event>();
  std::lock_guard lock(mutex_);
  wakeups_.push_back(wake);
  return wake;
}

}  // namespace dashboard
