// A finished run's log kept as Kaggle stores it (the file a pull writes beside the outputs), with
// the credentials in it hidden where they are read: in its events' texts, decoded.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kaggle/event_texts.h"
#include "kaggle/log_mask.h"

namespace kaggle {

/// The log handed to `out` as it arrives, with every access token and every one of `secrets`
/// hidden as `logs` hides them (LogMask over its events' texts): a list of events as it came,
/// but for an event whose text the mask changed, written with that text as its "data" (one
/// JSON string), and any other string of an event that holds a credential, written as
/// hide_printed_secrets shows it. An event that names "data" more than once keeps the names,
/// the last with its text (which Python's json reads), the others empty. Plain text a line at a
/// time, a line the mask changed as it shows it. Never an escape cut in two. A list that breaks
/// off is plain text from the event it broke in on.
class KeptLog {
 public:
  KeptLog(const std::vector<std::string>& secrets, std::function<void(std::string_view text)> out);
  void feed(std::string_view text);
  void finish();

 private:
  enum class Form { Head, Events, Plain };
  /// A string of the log written anew: where it stands, and as what.
  struct Rewrite {
    std::uint64_t start = 0, end = 0;
    std::string json;
  };
  struct Event {
    std::uint64_t end = 0;                                 // where it ends in the log
    std::vector<std::pair<std::uint64_t, std::uint64_t>> data;  // where its "data" values stand
    std::vector<Rewrite> others;                           // its other strings that held a credential
  };

  void settled(std::string_view text, bool changed);
  void other(std::string_view text, std::uint64_t start, std::uint64_t end);
  void write_to(std::uint64_t end);
  void skip_to(std::uint64_t end);
  void to_plain();
  void plain(std::string_view text);
  void hand_on_line(std::size_t length);

  std::function<void(std::string_view)> out_;
  std::vector<std::string> secrets_;
  std::unordered_map<std::string, std::optional<std::string>> others_seen_;  // an event's other strings repeat
  LogMask mask_;
  Form form_ = Form::Head;
  EventTexts events_;
  std::string text_;             // the text of the event being read
  Event event_;                  // and where it stands
  std::deque<Event> held_;       // events the mask holds, in order
  std::string pending_;          // the log read, from `at_` on not written yet
  std::size_t at_ = 0;
  std::uint64_t written_ = 0;    // where pending_[at_] stands in the log
  std::deque<std::string> lines_;  // plain text: the lines the mask holds, as they came
  std::string line_;
};

}  // namespace kaggle
