// The one search for credentials in text that came from outside: what a run printed, one text
// (an event's, a line's) after another, and any single text of Kaggle's. The texts are searched
// joined, as a terminal shows them, so that a credential cut across texts, or with what a
// terminal does not draw put inside it, is found all the same.
#pragma once

#include <cstddef>
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/shown_view.h"
#include "kaggle/every_reading.h"
#include "kaggle/secret_text.h"

namespace kaggle {

/// The most text held back from where a credential that may still go on starts (inside its
/// text too) while their end may still begin one: past it the texts go on, only what may begin
/// one hidden (from its first drawn character to its last), and the rest of one found after
/// that is hidden as it comes.
inline constexpr std::size_t LONGEST_TOKEN_WAIT = 64 * 1024;

class LogMask {
 public:
  /// Each text once it is settled, in order: with its credentials hidden, and whether that
  /// changed it.
  using Out = std::function<void(std::string_view text, bool changed)>;

  /// Hides every access token (token_spans) and every one of `secrets` of four characters or
  /// more, HIDDEN_SECRET standing where one starts and nothing in the texts after it runs
  /// into; with `pieces`, also every run of pieces of `secrets` (holds_secret_piece) inside
  /// one text. Texts that every reader reads alike are searched as the screen shows them
  /// (base::shown); from a text that holds an escape sequence other readers read otherwise
  /// until nothing read may still go on into a credential, every reading is (EveryReading).
  /// What stands inside a credential found is hidden with it.
  LogMask(const std::vector<std::string>& secrets, Out out, bool pieces = true);
  ~LogMask();
  LogMask(const LogMask&) = delete;
  LogMask& operator=(const LogMask&) = delete;

  /// The next text; bytes that are no UTF-8 read as U+FFFD, each. It goes out at once, unless
  /// its end, joined to the texts before it as shown, may still begin a credential, however
  /// short that end: then with the texts after it that decide, or at finish().
  void add(std::string_view text);
  /// The last text has come: what is held goes out.
  void finish();
  /// Forgets what is held, which never goes out, and the texts before it: the next text starts
  /// afresh.
  void clear();
  /// How many texts are held.
  std::size_t held() const { return held_.size(); }

 private:
  struct Cut {
    std::size_t start, end;
    bool mark;  // a credential starts here: HIDDEN_SECRET stands in its place
  };
  struct Held {
    std::string text;
    std::vector<Cut> cuts;
  };
  /// The end of the texts as shown that may still begin a credential, with where each byte
  /// stands, and whether a letter or digit stands before it (the last shown, when it is empty).
  struct Tail {
    std::string shown;
    std::vector<Place> places;
    bool free = true;
    std::size_t secret_end = std::string::npos;  // where in `shown` a secret found ends, the last
  };
  class Pieces;

  bool holds_any(std::string_view shown) const;
  bool token_at_set_aside(const base::shown::View& view, std::size_t size) const;
  void search(std::uint64_t number, std::string_view text, const base::shown::View* view);
  void hide(Place first, Place last, bool rest);
  std::size_t tail_length(std::string_view shown, const std::vector<TextSpan>& secrets = {}) const;
  void settle();
  void release();

  std::vector<std::string> secrets_;  // the longest first
  std::vector<std::string> short_;    // those the pieces do not find whole, the longest first
  std::unique_ptr<Pieces> pieces_;
  std::array<bool, 256> ends_a_start_{};  // the characters a secret's start (not the whole) may end in
  Out out_;
  std::deque<Held> held_;
  std::uint64_t first_ = 0;  // the number of held_.front(), or of the next text
  std::uint64_t next_ = 0;
  std::size_t held_bytes_ = 0;  // of held_ behind its first
  Tail tail_;
  base::shown::View view_;  // of the text being read, its memory kept
  EveryReading every_;
  bool careful_ = false;  // the texts are read by every_
};

}  // namespace kaggle
