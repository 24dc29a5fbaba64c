// A kernel's live log, read one event at a time by the calling thread.
#pragma once

#include <atomic>
#include <deque>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "kaggle/http.h"
#include "kaggle/log_mask.h"
#include "kaggle/sse.h"
#include "kaggle/transport.h"
#include "kaggle/types.h"
#include "kaggle/whole_log.h"

namespace kaggle {

/// Seconds Kaggle is asked to hold a stream request while the run waits for a worker (its own
/// default; it takes at most 300). The request fails once they pass with the run still queued.
inline constexpr int LOG_URL_WAIT_SECONDS = 60;

/// One attempt at Kaggle's log stream. While the run goes on Kaggle answers with an event
/// stream that ends with END_OF_LOG; once it is over, with the whole log as a JSON array of
/// events (or plain text, given one event per line), read as it arrives. Each attempt starts
/// from the first event.
class LogStream {
 public:
  LogStream(Transport transport, http::Request request);
  LogStream(const LogStream&) = delete;
  LogStream& operator=(const LogStream&) = delete;

  /// The next event; a payload that is not JSON is an event whose text is the payload, as
  /// sent, but a last line a close left without its line end is none (the next attempt replays
  /// it whole). Bytes that are no UTF-8 read as U+FFFD, each. Nothing once the log has ended
  /// (or after cancel()). Texts come without the credentials present or an access token, also
  /// one printed across events (LogMask); an event whose text is hidden whole comes without
  /// one. An event whose text ends in what may begin one comes once the events after it
  /// decide, or the log ends; a stream cut short (a failure, a close before END_OF_LOG; once
  /// the run has ended, see run_ended(), one in the middle of a line) drops it, for the next
  /// attempt to replay.
  /// Throws HttpError for an error answer, NetworkError when the connection breaks,
  /// base::Abort (an interrupt) on Ctrl-C.
  std::optional<LogEvent> next();

  /// Ends the stream from any thread; a next() blocked in a read returns nothing.
  void cancel();

  /// The run has ended: a close before END_OF_LOG between lines ends its log all the same, and
  /// the events held then are handed out, not left for an attempt after this one.
  void run_ended() { run_ended_ = true; }
  /// The events a stream cut short dropped, once next() has returned nothing or thrown: read,
  /// never handed out, in order after the last one that was; their prints without their texts.
  /// Empty when the stream handed out all it read.
  const std::vector<LogEvent>& held_back() const { return held_back_; }
  /// Whether the log came to its end: END_OF_LOG, or a finished run's log read to its last byte.
  /// A live stream that just closes never has, the run ended or not.
  bool at_end() const { return at_end_; }
  /// Whether Kaggle has answered the request (its header came); safe to ask from any thread.
  bool answered() const { return answered_.load(); }

 private:
  enum class Mode { Opening, Events, Whole, Ended };

  bool pump();
  void open();
  void queue_payloads();
  void queue_whole();
  void hold(LogEvent event);

  Transport transport_;
  const http::Credentials* auth_;  ///< the request's, hidden in an error answer's text
  http::Transfer transfer_;
  Mode mode_ = Mode::Opening;
  std::string incoming_;
  SseParser parser_;
  WholeLogReader whole_;
  std::deque<LogEvent> ready_;
  std::deque<LogEvent> held_;   ///< while their texts end in what may begin a credential
  LogMask mask_;                ///< their texts
  std::deque<LogEvent> out_;    ///< settled, to hand out
  std::vector<LogEvent> held_back_;
  bool whole_log_ = false;      ///< the log came to its end, not a stream cut short
  bool run_ended_ = false;
  bool at_end_ = false;
  bool expect_list_ = false;    ///< a JSON answer: a log only as a list of events
  std::atomic<bool> answered_{false};
  std::exception_ptr failure_;
};

}  // namespace kaggle
