// The search for credentials in texts a terminal, a pager and a file may each read their own
// way: every escape sequence read whole, as a screen reads it, or its start alone, as a file
// shows the rest, in any mix, over texts that come one after another. A credential any such
// reading shows is found. Kept for the texts that hold such a sequence (base::shown::Parts):
// a bit-parallel state set per credential, carried from the start of what a reader may leave
// out to its end.
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/shown_view.h"

namespace kaggle {

/// Where a byte of the texts stands: its text's number, counted from the first, and the byte.
struct Place {
  std::uint64_t text = 0;
  std::size_t at = 0;
  auto operator<=>(const Place&) const = default;
};

class EveryReading {
 public:
  /// A credential found: where its first drawn byte and its last stand.
  using Found = std::function<void(Place first, Place last)>;

  /// Looks for every access token (token_spans) and each of `secrets`, whole; with `pieces`,
  /// also for SECRET_PIECE characters or more in a row of one, within a text.
  EveryReading(const std::vector<std::string>& secrets, bool pieces, Found found);

  /// Starts afresh after `drawn`, drawn characters read before (byte k at `places[k]`), with
  /// no letter or digit before them when `free`.
  void start(std::string_view drawn, const std::vector<Place>& places, bool free);
  /// The next text, numbered `number`: valid UTF-8.
  void add(std::uint64_t number, std::string_view text);
  /// Whether what was read may still go on into a credential: a start of one at the end, or an
  /// escape sequence left open.
  bool live() const;
  /// The first text that a credential which may still go on starts in, or `none`.
  std::uint64_t first_text(std::uint64_t none) const;
  /// No text follows: a token at the end is whole. Then starts afresh.
  void finish();
  void clear();

 private:
  struct Entry {
    Place start;               // of the longest run read up to this character
    std::uint32_t length = 0;  // its characters
  };
  // What every reading up to a place may have read: for each pattern, bit k when a run of its
  // characters up to character k was read last (a start of it, or any run for pieces).
  struct State {
    std::vector<std::uint64_t> bits;
    std::vector<Entry> entries;  // for each bit, where set
    bool free = true;            // some reading's last drawn character is no letter or digit
    Place token_last;            // a whole token's last character, where its last bit is set
    bool any() const;
  };
  struct Pattern {
    std::size_t length = 0;
    std::size_t word = 0, words = 0;  // its bits in State::bits
    std::size_t entry = 0;            // its first in State::entries
    bool runs = false;                // every run of its characters is followed, not only its start
    std::vector<std::uint64_t> masks; // for each byte, its words: bit k where character k is it
  };
  struct Pending {
    std::size_t end = 0;  // where a sequence read whole ends, in the text being read
    bool used = false;
    State state;
  };

  State fresh() const;
  void step(const State& from, State& to, unsigned char c, Place here);
  void merge(State& into, const State& from) const;
  void reset(State& state) const;
  void keep_starts(State& state) const;
  void wait_until(std::size_t end, const State& state);
  void read_up_to(std::size_t at);

  std::vector<Pattern> patterns_;  // the token's shape first
  std::size_t words_ = 0, entries_ = 0;
  Found found_;
  State now_, next_;
  std::vector<Pending> pending_;
  std::size_t pending_count_ = 0;
  static constexpr std::size_t OPENS = 7;  // one for each base::shown::Open
  std::array<State, OPENS> open_, open_next_;
  std::array<bool, OPENS> is_open_{}, is_open_next_{};
};

}  // namespace kaggle
