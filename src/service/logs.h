// A kernel's log: the live stream with its resume count, and the complete log in one answer.
//
// Every attachment to Kaggle's stream replays the log from its first event, and Kaggle's load
// balancer cuts idle streams every few minutes, so a caller keeps a resume count: how many
// leading events it has already seen. stream_logs takes it, hands on only newer events, and
// gives back the new count (or LogStreamInterrupted carries it when the stream broke).
#pragma once

#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "kaggle/errors.h"

namespace kaggle {
class Client;
class LogStream;
struct LogEvent;
}  // namespace kaggle

namespace service {

/// A broken live log stream. `count` is how many leading events the caller has now seen (never
/// below the seen_count it passed); the message is the cause's. The cause's HTTP status shows
/// through, so a refused login behind a break is still recognised as one.
class LogStreamInterrupted : public base::Error, public kaggle::HasHttpStatus {
 public:
  LogStreamInterrupted(std::size_t count, std::exception_ptr cause);
  std::string kind() const override { return "LogStreamInterrupted"; }
  std::optional<int> http_status() const override { return status_; }
  std::size_t count() const { return count_; }
  /// The failure that broke the stream, kept whole.
  std::exception_ptr cause() const { return cause_; }

 private:
  std::size_t count_;
  std::exception_ptr cause_;
  std::optional<int> status_;
};

/// Ends a live stream from another thread, also while it waits for the next event; the
/// stream then returns as if should_stop had said stop. Reusable across attachments.
class StreamStop {
 public:
  void request();
  bool requested() const { return requested_.load(); }
  /// Whether Kaggle has answered the open stream's request (false when none is open).
  bool answered();

  /// Used by stream_logs: the stream a request() must cut (nullptr when none is open).
  void attach(kaggle::LogStream* stream);

 private:
  std::atomic<bool> requested_{false};
  std::mutex mutex_;
  kaggle::LogStream* stream_ = nullptr;
};

/// What a follower has had of one run's log: each event's print (its text as Kaggle sent it),
/// in the stream's order. Kaggle replays a run's log from its first event at every attachment,
/// so a replay whose events are not these is another run's: the kernel was run again (another
/// push, the web editor). A replay that ends sooner is no such sign: a connection may close early.
class SeenLog {
 public:
  /// False when `event`, found at `position` of a replay, is not the one had there; the next
  /// event after those had is kept.
  bool take(std::size_t position, const kaggle::LogEvent& event);
  std::size_t size() const { return prints_.size(); }
  /// Events were had after the first `shown`: a stream held them back for a token's end and
  /// closed, cut short, before handing them on. Only an attempt after it shows them.
  bool held_back(std::size_t shown) const { return prints_.size() > shown; }
  /// Forgets the run: the next log is had from its first event.
  void clear() { prints_.clear(); }

 private:
  std::vector<std::size_t> prints_;
};

/// The log stream brought another run's log than the one in the SeenLog it was given.
class RunReplaced : public base::Error {
 public:
  RunReplaced() : base::Error("the kernel was run again: its log is another run's") {}
  std::string kind() const override { return "RunReplaced"; }
};

struct StreamOptions {
  /// The resume count from the previous attachment.
  std::size_t seen_count = 0;
  /// When given, every event the stream brings is checked against it and kept in it; an event
  /// that is not the one had at its place throws RunReplaced before it is handed on.
  SeenLog* seen_log = nullptr;
  /// Asked once per event, after it is counted and before it is handed on.
  std::function<bool()> should_stop;
  /// Called once Kaggle has answered the stream's request, before anything of it is handed on:
  /// a follower learns there whether the run the stream brings is still its own, and throws
  /// (RunReplaced) when not. Not called for a stream `stop` ended before anything came.
  std::function<void()> opened;
  /// Lets another thread end the stream at once.
  StreamStop* stop = nullptr;
  /// The run has ended: a stream that closes before END_OF_LOG, between lines, has brought its
  /// whole log, and an event held back for the events after it (kaggle::LogStream) is handed on.
  bool run_ended = false;
  /// When given, set as the attempt returns: whether the log came to its end (END_OF_LOG, or a
  /// finished run's whole log), not a stream that just closed or was stopped.
  bool* at_end = nullptr;
};

using OnLine = std::function<void(const std::string& text)>;

/// Follows the kernel's live log, handing each new event's text to `on_line` (unsplit, line
/// ends kept), and returns the new resume count, never below `seen_count`: a stream that ends
/// before it replayed only what was seen. Throws LogStreamInterrupted when the stream breaks,
/// RunReplaced (see StreamOptions::seen_log), and the failures of `on_line` and `should_stop`
/// unchanged.
std::size_t stream_logs(std::string_view kernel_ref, const OnLine& on_line, const StreamOptions& options = {});

/// The kernel's whole log as Kaggle holds it now, as plain text, without a credential present or
/// an access token (kaggle::LogMask over its events' texts).
std::string fetch_logs(std::string_view kernel_ref);

/// The kernel's whole log as fetch_logs gives it, handed to `on_text` piece by piece as it
/// arrives, however long the log. Plain text comes as it arrives; a list of events once it is
/// whole, or as it arrives once it is longer than any answer the whole-answer reading took
/// (kaggle::LOG_HOLD_LIMIT), from its start when the answer announces such a length. Memory
/// stays within that limit. Once text was handed on, a failure is never met by asking again
/// (the text would come twice).
void fetch_logs_each(std::string_view kernel_ref, const std::function<void(std::string_view text)>& on_text);

namespace detail {

/// One attempt on a given client; `counter` is shared by the runner's repeat, so a repeat
/// skips what the first attempt handed on.
std::size_t consume(kaggle::Client& client, std::string_view kernel_ref, const OnLine& on_line,
                    std::size_t& counter, const StreamOptions& options);

}  // namespace detail

}  // namespace service
