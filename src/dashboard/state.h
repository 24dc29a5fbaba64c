// The one record the dashboard's threads share: the main thread, three pollers and the log
// streamer change it only through its methods, each under its one lock, and frames are
// drawn from snapshots so drawing never takes the lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dashboard/constants.h"
#include "dashboard/event.h"
#include "dashboard/quota.h"
#include "service/kernels/list.h"
#include "service/run_state.h"

namespace dashboard {

/// The log tail: at most `capacity` lines, oldest first; a line added to a full tail drops the
/// oldest. Lines are shared, never changed, so copying a tail copies no text.
class LogTail {
 public:
  LogTail() : LogTail(LOG_LINES) {}
  explicit LogTail(std::size_t capacity) : capacity_(capacity) {}

  void push(std::string line);
  void clear() { lines_.clear(); }
  std::size_t size() const { return lines_.size(); }
  std::size_t capacity() const { return capacity_; }
  bool empty() const { return lines_.empty(); }
  /// Line `i`, oldest first.
  const std::string& operator[](std::size_t i) const { return *lines_[i]; }
  /// Every line, oldest first.
  std::vector<std::string> lines() const;
  /// True when both tails hold the very same lines (copies of one tail, neither changed since).
  bool same_lines(const LogTail& other) const;

 private:
  std::size_t capacity_;
  std::deque<std::shared_ptr<const std::string>> lines_;
};

/// The attached kernel and the attachment's number: a new attachment, even to the same
/// kernel, has a new generation.
struct Attachment {
  std::optional<std::string> ref;
  std::uint64_t generation = 0;

  friend bool operator==(const Attachment&, const Attachment&) = default;
};

/// The attached kernel's version as the last notebook list named it (nothing when the list has
/// no row for it, or no number), and how many lists were answered so far.
struct ListedVersion {
  std::optional<std::int64_t> version;
  std::uint64_t lists = 0;
};

/// Everything a frame shows, copied out of the record under its lock.
struct Snapshot {
  std::optional<std::filesystem::path> project;  ///< fixed when the record is made
  std::string username;
  std::vector<service::kernels::KernelRow> notebooks;
  int selected = 0;  ///< the highlighted row
  std::optional<std::string> ref;  ///< the attached kernel
  service::StatusRecord status;        ///< the attached run's state ("unknown" until polled)
  LogTail logs;
  std::optional<QuotaMap> quota;  ///< none until first fetched
  bool follow = true;
  std::string error;  ///< the last passing failure, one line
  std::string fatal;  ///< why a worker stopped for good; the first one stays
  /// The log shown may hold two runs' lines: a later version was listed after lines were
  /// shown, and nothing told it from the run's own. Until the log is had afresh.
  bool log_unconfirmed = false;
  std::uint64_t generation = 0;
  std::optional<std::string> pending;  ///< an action a key asked for, not yet taken
};

/// True when two snapshots draw the same frame: every field a panel shows is the same.
bool shows_the_same(const Snapshot& a, const Snapshot& b);

class DashboardState {
 public:
  explicit DashboardState(std::optional<std::filesystem::path> project = std::nullopt,
                          std::optional<std::string> ref = std::nullopt);
  DashboardState(const DashboardState&) = delete;
  DashboardState& operator=(const DashboardState&) = delete;

  // ---- reading ----

  /// A private copy of every field, taken under the lock.
  Snapshot snapshot() const;
  /// The attached kernel and generation, read together.
  Attachment attachment() const;
  bool following() const;
  /// True while the attached run's last polled state is "queued": Kaggle has no log stream yet.
  bool run_queued() const;
  /// True once the attached run's last polled state is a final one: its log will not grow.
  bool run_finished() const;
  /// True once a status poll has answered for the attachment: its state is no longer "unknown".
  bool run_state_known() const;
  /// How many times a stored state became a final one after one that was not: it changes when
  /// a poll sees a run end, whether or not anyone looked at the state in between.
  std::uint64_t run_ends_seen() const;
  /// The attached kernel's version in the last notebook list answered.
  ListedVersion listed_version() const;
  /// The highlighted row's ref (the selection clamped into the list); none without rows or
  /// for a row without a ref.
  std::optional<std::string> selected_ref() const;
  /// The project folder; fixed, so read without the lock.
  const std::optional<std::filesystem::path>& project() const { return fields_.project; }
  /// Set once when the dashboard is to end; never cleared. Tested and waited on without the lock.
  const Event& stop() const { return stop_; }

  // ---- updates from the workers ----

  /// The notebook list, replaced whole (one list more answered); the selection is pulled back
  /// into it.
  void set_notebooks(std::vector<service::kernels::KernelRow> rows);
  void set_status(service::StatusRecord status);
  /// Stores the state only while attachment `generation` still stands (an answer for a kernel
  /// no longer attached is dropped); true when stored.
  bool set_status_for(std::uint64_t generation, service::StatusRecord status);
  void set_quota(std::optional<QuotaMap> quota);
  /// An absent name is stored as "".
  void set_username(const std::optional<std::string>& name);
  /// The newest passing failure replaces the last; "" clears it.
  void set_error(std::string message);
  /// Only the first non-empty message is kept.
  void set_fatal(std::string message);
  /// Adds one log line: line feeds at its end, then carriage returns at the end of what is
  /// left, are removed; a line that becomes empty is dropped without taking the lock; a line
  /// longer than LOG_LINE_BYTES is cut, with "…" after it.
  void append_log(std::string_view line);
  /// append_log, only while attachment `generation` still stands; true when stored.
  bool append_log_for(std::uint64_t generation, std::string_view line);
  /// Empties the log pane, only while attachment `generation` still stands: the attached
  /// kernel runs again, and its new log starts from its first line.
  void clear_log_for(std::uint64_t generation);
  /// Marks the log pane of attachment `generation`, while it stands, as one that may hold two
  /// runs' lines (Snapshot::log_unconfirmed).
  void mark_log_unconfirmed_for(std::uint64_t generation);
  /// The notebook list is older than a run just started here: until the next list is answered,
  /// it names no version.
  void outdate_listed_versions();

  // ---- navigation ----

  /// Moves the highlight by `delta` rows, stopping at the first and last row.
  void move(int delta);
  /// Attaches the run panel and the log pane to `ref`, or to the highlighted row when `ref` is
  /// absent or empty: a new generation, an empty log, the state "unknown", no error line;
  /// then a refresh. With nothing to attach to, only the error line "Nothing to attach to yet."
  void attach(const std::optional<std::string>& ref = std::nullopt);
  void toggle_follow();

  // ---- requests ----

  /// Clears the error line and wakes every poller.
  void request_refresh();
  /// Files `action` as pending, replacing one not yet taken.
  void request(std::string action);
  /// Takes the pending action; none once the stop event is set, so quitting wins.
  std::optional<std::string> take_request();
  /// Sets the stop event and wakes every poller; harmless when repeated.
  void quit();
  /// A new wake-up event for a poller, registered so refreshes and quit set it.
  std::shared_ptr<Event> new_wakeup();

 private:
  std::optional<std::string> selected_ref_locked() const;
  std::vector<std::shared_ptr<Event>> wakeups_copy() const;
  void store_log_locked(std::string line);
  void store_status_locked(service::StatusRecord status);

  mutable std::mutex mutex_;  // not reentrant: no method calls another while holding it
  Snapshot fields_;
  Event stop_;
  std::vector<std::shared_ptr<Event>> wakeups_;
  std::uint64_t ends_seen_ = 0;
  std::uint64_t lists_ = 0;
  bool lists_outdated_ = false;
};

namespace detail {
/// The line as append_log stores it: line ends removed and the length capped; "" to drop it.
std::string stored_line(std::string_view line);
/// The longest prefix of `text` of at most `bytes` bytes that ends on a character boundary.
std::string_view utf8_prefix(std::string_view text, std::size_t bytes);
}  // namespace detail

}  // namespace dashboard
