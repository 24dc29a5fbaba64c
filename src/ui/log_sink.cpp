// A kernel's log can arrive thousands of lines at once (a finished run's whole log, a replay
// after a reconnect); one write(2) per line would make printing it the slowest part of the
// program. Lines to a pipe or a file that follow each other closely are gathered and written
// together; nothing waits longer than LOG_GATHER, and a lone line goes out at once.
#include <cerrno>
#include <condition_variable>
#include <functional>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <typeinfo>

#include "base/error.h"
#include "term/sanitize.h"
#include "ui/detail.h"
#include "ui/json.h"

namespace ui::detail {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kMaxGathered = 64 * 1024;

// Guarded by State::write_mutex.
struct Gather {
  std::string bytes;                // gathered, not yet written
  term::Stream* stream = nullptr;   // where they go
  term::Stream* last = nullptr;     // the stream of the latest log line
  Clock::time_point last_at{};      // of the latest line that found none gathered for its stream
  Clock::time_point first_at{};     // of the first line gathered in `bytes`
  bool last_terminal = false;       // asked once per burst, not once per line
  std::optional<int> failed;        // errno of a gathered write nobody was there to hear
  std::condition_variable wake;
  bool flusher = false;
  bool flusher_idle = false;        // waiting for a line, not for one's time to go out
};

Gather& gather() {
  static Gather* g = new Gather;  // never destroyed: the flusher and exit handlers use it
  return *g;
}

void flush_at_exit() {
  std::lock_guard lock(state().write_mutex);
  flush_log_locked();
}

[[noreturn]] void flusher_loop() {
  Gather& g = gather();
  std::unique_lock lock(state().write_mutex);
  while (true) {
    g.flusher_idle = true;
    g.wake.wait(lock, [&] { return !g.bytes.empty(); });
    g.flusher_idle = false;
    // What is gathered goes out LOG_GATHER after its first line came, unless a full buffer took
    // it first. Meanwhile the lock is free and the burst goes on gathering, nobody waking this
    // thread: a long burst costs one wake-up per LOG_GATHER, not one per buffer written.
    while (!g.bytes.empty()) {
      const Clock::time_point due = g.first_at + LOG_GATHER;
      if (Clock::now() >= due) {
        flush_log_locked();
        break;
      }
      g.wake.wait_until(lock, due);
    }
  }
}

void start_flusher(Gather& g) {
  if (g.flusher) return;
  g.flusher = true;
  std::atexit(flush_at_exit);
  std::thread(flusher_loop).detach();
}

void throw_kept_failure(Gather& g) {
  if (!g.failed) return;
  int err = *g.failed;
  g.failed.reset();
  base::throw_os_error("write", err);
}

void write_now(term::Stream& stream, std::string_view bytes) {
  term::Stream* spinning = state().transient;
  if (spinning && spinning->is_terminal() && stream.is_terminal()) {
    stream.write("\r\x1b[2K" + std::string(bytes));
  } else {
    stream.write(bytes);
  }
}

}  // namespace

void flush_log_locked() noexcept {
  Gather& g = gather();
  if (g.bytes.empty()) return;
  try {
    g.stream->write(g.bytes);
  } catch (const base::OsError& e) {
    g.failed = e.error_number() ? e.error_number() : EIO;
  } catch (...) {
    g.failed = EIO;
  }
  // The memory is kept for the next burst: a long log is not given back and asked for again
  // at every write, which costs the system more than the writes. A long line's is not.
  g.bytes.clear();
  if (g.bytes.capacity() > 4 * kMaxGathered) std::string().swap(g.bytes);
}

void settle_log_gather() noexcept {
  Gather& g = gather();
  std::lock_guard lock(state().write_mutex);
  flush_log_locked();
  g.failed.reset();
  g.last = nullptr;
}

namespace {

// A log line whose bytes `write` puts at the end of the string it is given, told whether the
// stream is a terminal: where lines gather, straight into what gathers them.
template <typename Write>  // void(std::string& out, bool terminal)
void put_written(term::Stream& stream, const Write& write) {
  Gather& g = gather();
  std::lock_guard lock(state().write_mutex);
  throw_kept_failure(g);
  // A line for the stream whose lines are gathered joins them: they go out LOG_GATHER after the
  // first came, so it is in their burst without the clock read (a virtual machine's clock can
  // cost more than the line).
  Clock::time_point now{};
  if (g.bytes.empty() || g.stream != &stream) {
    now = Clock::now();
    // A descriptor is asked whether it is a terminal once per burst (a system call each time);
    // other streams are asked every time (cheap, and one may take a gone one's address).
    const bool burst = typeid(stream) == typeid(term::FdStream) && g.last == &stream && now - g.last_at < LOG_GATHER;
    if (!burst) g.last_terminal = stream.is_terminal();
    g.last = &stream;
    g.last_at = now;

    if (!g.bytes.empty()) flush_log_locked();
    // Only files and pipes gather: a terminal shows every line as it comes, and memory streams
    // (the tests' captures) are read back at once.
    if (!burst || g.last_terminal) {
      std::string bytes;
      write(bytes, g.last_terminal);
      bytes.push_back('\n');
      flush_log_locked();
      throw_kept_failure(g);
      write_now(stream, bytes);
      return;
    }
  }
  const bool starts = g.bytes.empty();
  write(g.bytes, false);
  g.bytes.push_back('\n');
  g.stream = &stream;
  if (g.bytes.size() >= kMaxGathered) {
    flush_log_locked();
    throw_kept_failure(g);
  } else if (starts) {
    g.first_at = now;
    start_flusher(g);
    if (g.flusher_idle) g.wake.notify_one();
  }
}

}  // namespace

void put_log_line(term::Stream& stream, std::string_view text, bool sanitize_on_terminal) {
  put_written(stream, [&](std::string& out, bool terminal) {
    if (terminal && sanitize_on_terminal) {
      out = term::sanitize(text, {.keep_sgr = true});
    } else {
      out.append(text);
    }
  });
}

void put_log_line(term::Stream& stream, const std::function<void(std::string&)>& write) {
  put_written(stream, [&](std::string& out, bool) { write(out); });
}

}  // namespace ui::detail

namespace ui {

void flush_log_lines() {
  detail::Gather& g = detail::gather();
  std::lock_guard lock(detail::state().write_mutex);
  detail::flush_log_locked();
  detail::throw_kept_failure(g);
}

}  // namespace ui
