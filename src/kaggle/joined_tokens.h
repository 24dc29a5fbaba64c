// Access tokens a run printed in parts, one event of its log after another: found over the
// events' texts joined, and hidden whole in each form the log comes in.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/shown_view.h"

namespace kaggle {

/// The most text held back behind the first while their end may begin a token: past it the
/// text goes on as it is. The first text counts for nothing, however long: it came whole.
inline constexpr std::size_t LONGEST_TOKEN_WAIT = 64 * 1024;

/// token_start_at_end of `text` as a terminal shows it (base::shown), or with `json` of the
/// text the inside of a JSON string stands for: 0, or how many of the bytes of `text` stand from
/// where what may begin a token starts.
std::size_t token_start_shown_at_end(std::string_view text, bool json = false);

/// Texts that come one after another (the events of a log, the parts of its JSON text), kept
/// apart, with every access token (token_spans) of their joined text hidden: one that runs
/// from one text into the next is HIDDEN_SECRET where it starts and nothing in the texts after.
/// Tokens are searched in the texts as a terminal shows them (base::shown): what stands inside
/// one and takes no place on the screen (a colour change, a control) is hidden with it.
/// A text that is not `searched` (what stands between two events' texts) is kept as it is and
/// breaks no token.
class JoinedTokens {
 public:
  /// With `json`, `text` is the inside of a JSON string as it stands in JSON text: the text its
  /// escapes stand for is searched. One added right after another such text goes on it (the
  /// same string, cut where it was read).
  void add(std::string text, bool searched = true, bool json = false);
  /// The searched texts added since the last take() end in what may begin a token
  /// (token_start_at_end): the texts to come decide, unless LONGEST_TOKEN_WAIT is held.
  /// So do they while the last ends in a JSON escape cut off (base::shown::json_cut_at_end).
  bool waiting() const { return (!tail_.empty() || cut_) && held_ < LONGEST_TOKEN_WAIT; }
  bool empty() const { return parts_.empty(); }
  /// The texts added since the last take(), in order, their tokens hidden.
  std::vector<std::string> take();
  /// When what may begin a token lies in the last text alone, no token of the texts before it
  /// running on into it: those texts, taken as take() takes them; the last stays, its start
  /// hidden where a token ran into it. Else nothing, and all stay.
  std::vector<std::string> take_settled();

 private:
  struct Part {
    std::string text;
    bool searched;
    bool json;
    std::optional<base::shown::View> view;  // only for a text that may hide something

    std::string_view shown() const { return view ? std::string_view(view->text) : std::string_view(text); }
  };
  static void view(Part& part);
  std::vector<std::string> take(bool& into_tail);

  std::vector<Part> parts_;
  std::string tail_;  // the end of the searched texts, as shown, that may begin a token
  std::string tail_before_last_;
  std::size_t held_ = 0;
  bool cut_ = false;
};

/// A finished log's text as Kaggle keeps it (a JSON array of events), handed on with every
/// access token that runs from one event's "data" text into the next hidden in those texts, the
/// JSON around them as it was. A text that is no such array goes on unchanged. Only what may
/// begin a token at the end of an event's text is held, until the next event's text decides.
class SplitTokenMask {
 public:
  using Out = std::function<void(std::string_view text)>;
  explicit SplitTokenMask(Out out) : out_(std::move(out)) {}

  void feed(std::string_view text);
  /// Hands on what was held.
  void finish();
  /// Forgets what was read (the text starts afresh).
  void reset() { *this = SplitTokenMask(std::move(out_)); }

 private:
  enum class Form { Undecided, Array, Other };
  enum class Expect { Value, Key };

  void read(std::string_view text);
  void hold(std::string_view text, bool searched);
  void settle();
  void hand_on(const std::vector<std::string>& parts);

  Out out_;
  Form form_ = Form::Undecided;
  int depth_ = 0;
  Expect expect_ = Expect::Value;
  bool in_string_ = false;
  bool escaped_ = false;
  bool is_key_ = false;
  bool is_data_ = false;   // the string being read is an event's "data"
  std::size_t key_ = 0;    // how much of "data" the member name being read is (more: it is another)
  bool data_key_ = false;  // the member whose value comes next is "data"
  bool holding_ = false;
  JoinedTokens held_;
};

}  // namespace kaggle
