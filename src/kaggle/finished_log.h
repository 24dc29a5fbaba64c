// A finished run's log as the text it holds: the log Kaggle stores (usually a JSON array of
// events) read whole, or read as it arrives with the same result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "kaggle/event_texts.h"
#include "kaggle/log_mask.h"
#include "kaggle/log_text.h"
#include "kaggle/transport.h"

namespace kaggle {

/// The complete log's texts: a JSON array of events, read as Python's json reads it (EventTexts),
/// gives the texts of its events in order (an empty array, a run that printed nothing, none);
/// anything that cannot be read as such an array is one text, unchanged. Bytes that are no UTF-8
/// read as U+FFFD, each.
std::vector<std::string> log_texts(std::string log);

/// The complete log's text: its texts (log_texts) joined.
std::string readable_log(std::string log);

/// readable_log with every access token and every one of `secrets` hidden (LogMask), as
/// FinishedLogText hides them.
std::string masked_log(std::string log, const std::vector<std::string>& secrets);

/// Texts that arrive piece by piece (an event's, a line's), each handed to `mask` once whole;
/// one longer than MAX_LINE_BYTES goes as texts of that length (cut between characters), so
/// that memory stays flat.
class MaskedTexts {
 public:
  explicit MaskedTexts(LogMask& mask) : mask_(mask) {}
  void add(std::string_view piece);
  /// The text ends.
  void end();
  /// The text so far is void (an event that names "data" again); what went to the mask, a
  /// text longer than MAX_LINE_BYTES, stays.
  void forget();
  /// Plain text, one text a line (its line end kept).
  void add_lines(std::string_view text);

 private:
  void hand_on(std::size_t length);

  LogMask& mask_;
  std::string text_;
};

/// How much of a list of events is read before its texts are handed on: a list this long or
/// shorter (all the whole-answer reading ever took) is read exactly as readable_log reads it.
inline constexpr std::size_t LOG_HOLD_LIMIT = LARGE_ANSWER_LIMIT;

/// Thrown by FinishedLogText when the log cannot be read as it arrives and is read whole.
struct WholeLogNeeded {};

/// A finished log's text as it arrives, handed to `on_text` as readable_log gives the whole
/// text, with every access token and every one of `secrets` hidden (LogMask, each event's text
/// one of its texts): plain text as it comes, a line at a time; a list of events as its texts
/// joined, held until the list is whole or longer than `hold_limit`, and then handed on as it
/// comes. Throws WholeLogNeeded (before anything was handed on) when the held list turns out to
/// be anything readable_log might read otherwise, or holds no texts at all; past the limit,
/// throws ProtocolError when the list breaks off.
class FinishedLogText {
 public:
  FinishedLogText(std::function<void(std::string_view text)> on_text, std::size_t hold_limit = LOG_HOLD_LIMIT,
                  const std::vector<std::string>& secrets = {});
  /// The answer that carries the log is this long: longer than `hold_limit`, the list's texts
  /// go on from its start. Told before the first feed().
  void announced(std::uint64_t answer_bytes);
  void feed(std::string_view text);
  void finish();

 private:
  enum class Form { Head, Plain, Held, Streamed, Empty };

  void decide(std::string_view rest);
  void after_empty_list(std::string_view text);
  void put(std::string_view text);
  void read_events(std::string_view text);
  void hold(std::string_view text);
  void hand_on_held();

  std::function<void(std::string_view text)> on_text_;
  std::size_t hold_limit_;
  Form form_ = Form::Head;
  bool at_once_ = false;
  std::string head_;  // blanks and "[" before the form is known
  bool bracket_ = false;
  std::size_t held_ = 0;  // bytes of the list read while holding
  std::deque<std::string> held_text_;  // the texts held, in blocks
  LogMask mask_;
  MaskedTexts texts_;
  EventTexts events_;
};

}  // namespace kaggle
