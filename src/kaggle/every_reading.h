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
#include <utility>
#include <vector>

#include "base/shown_opens.h"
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
  /// A credential found: where its first drawn byte and its last stand; `rest` when its start
  /// went out hidden at the wait before (let_go), `first` then standing where the rest begins.
  using Found = std::function<void(Place first, Place last, bool rest)>;

  /// Looks for every access token (token_spans) and each of `secrets`, whole; with `pieces`,
  /// also for SECRET_PIECE characters or more in a row of one, within a text. A run read on
  /// past `wait` bytes after its start is found up to there, and goes on as the rest of one.
  EveryReading(const std::vector<std::string>& secrets, bool pieces, std::size_t wait, Found found);

  /// Starts afresh after `drawn`, drawn characters read before (byte k at `places[k]`), with
  /// no letter or digit before them when `free`, and a secret found ending at `secret_end`.
  void start(std::string_view drawn, const std::vector<Place>& places, bool free, std::size_t secret_end = std::string_view::npos);
  /// The next text, numbered `number`: valid UTF-8.
  void add(std::uint64_t number, std::string_view text);
  /// Reads the next text as add does when nothing in it can be found nor go on into a
  /// credential, in any reading; else reads nothing and answers false.
  bool add_clear(std::uint64_t number, std::string_view text);
  /// Whether what was read may still go on into a credential: a start of one at the end, or an
  /// escape sequence left open.
  bool live() const;
  /// Whether no letter or digit is the last drawn character read, in some reading.
  bool ends_free() const { return kept_.now.free; }
  /// The first text that a credential which may still go on starts in, or `none`.
  std::uint64_t first_text(std::uint64_t none) const { return first_start({none, 0}).text; }
  /// Where the first credential which may still go on starts, or `none`.
  Place first_start(Place none) const;
  /// The wait is over: what each reading may still go on from into a credential is found (its
  /// first drawn byte to its last), and goes on as the rest of one, starting no longer.
  void let_go();
  /// No text follows: a token at the end is whole. Then starts afresh.
  void finish();
  void clear();

 private:
  struct Entry {
    Place start;               // of the longest run read up to this character (LET_GO: gone out)
    Place last;                // its last character
    Place piece;               // where it counts from as a run of pieces
    std::uint32_t length = 0;  // its characters
    std::uint32_t counted = 0;  // of them, from `piece` on
    std::uint32_t from = 0;    // where `start` stands among the bytes read, as far as a distance needs
    bool rest = false;         // the rest of a run whose start went out at the wait
    // A whole token right before its first character, found with it: {-1, 0} when none.
    Place token = {static_cast<std::uint64_t>(-1), 0};
  };
  // A whole credential found: its first drawn byte and its last, and its pattern's first bit.
  struct Whole {
    Place first, last;
    std::size_t pattern = 0;
  };
  // What the readings up to a place may have read last: for each pattern, bit k when its
  // characters up to character k were (a start of the token, of a secret; with starts kept, of
  // a secret any run of its characters).
  struct State {
    std::vector<std::uint64_t> bits;
    std::vector<std::uint64_t> runs;  // quick: runs of 1 to 7 characters of a secret, and of 8 or more, each its words
    std::size_t run_depth = 0;        // quick: the runs above it are empty
    std::vector<Entry> entries;       // with starts kept: for each bit, where set
    bool free = true;                 // some reading's last drawn character is no letter or digit
    Place token_last;                 // a whole token's last character, where its last bit is set

    friend void swap(State& a, State& b) noexcept {
      a.bits.swap(b.bits);
      a.runs.swap(b.runs);
      a.entries.swap(b.entries);
      std::swap(a.run_depth, b.run_depth);
      std::swap(a.free, b.free);
      std::swap(a.token_last, b.token_last);
    }
  };
  // Each bit of the state sets stands for a character of a pattern: the token's shape first,
  // then each secret, one after another.
  struct Masks {
    std::vector<std::uint64_t> of;  // for each byte, the words: bits where it is the character
    std::vector<std::uint64_t> firsts, secret_firsts, secret_lasts, runs;
  };
  struct Pending {
    std::size_t end = 0;  // where a sequence read whole ends, in the text being read
    bool used = false;
    State state;
  };
  static constexpr std::size_t OPENS = 13;  // one for each base::shown::Open
  // The readings of one way through a text: at the place read, those waiting for the end of a
  // sequence read whole, and those inside a sequence left open at the text's end.
  struct Pass {
    State now, next;
    std::vector<Pending> pending;
    std::size_t due = 0;  // the first end a pending reading waits for, or none
    std::array<State, OPENS> open, open_next;
    std::uint16_t is_open = 0, is_open_next = 0;  // bit k: a sequence of kind k is open
  };

  // How a pass reads the texts: Kept keeps where each run starts; Quick, the state sets alone;
  // Free, a text in which every start of a credential dies (starts_die) read after readings
  // that hold none, only which sequences are open and whether a reading ends free.
  enum class Mode { Free, Quick, Kept };

  State fresh() const;
  bool starts_die(std::string_view text) const;
  void reset(Pass& pass) const;
  template <Mode M>
  void read(Pass& pass, std::uint64_t number, std::string_view text);
  template <Mode M>
  void read_drawn(Pass& pass, std::uint64_t number, std::string_view text, std::size_t from, std::size_t to);
  template <std::size_t W>
  void quick_run(State& state, std::string_view drawn);
  void kept_step(const State& from, State& to, unsigned char c, Place here);
  template <Mode M>
  void merge(State& into, const State& from) const;
  template <Mode M>
  void copy(State& into, const State& from) const;
  template <Mode M>
  void wait_until(Pass& pass, std::size_t end, const State& state);
  template <Mode M>
  void read_up_to(Pass& pass, std::size_t at);
  template <Mode M>
  void keep_starts(State& state) const;
  bool token_whole(const State& state) const;
  template <Mode M>
  void ends_token(const State& state);
  void token_found(const State& state);
  void run_found(Entry& entry, Place first, Place last);
  void found_whole(Place first, Place last, std::size_t pattern);
  bool taken_after(const Entry& before, std::size_t bit, Place here) const;
  bool goes_on(const Pass& pass) const;
  enum class Opened { Read, StartsLive, Unread };
  Opened read_opens(std::string_view text);
  void keep_quick();

  std::size_t bits_ = 0, words_ = 0;
  Masks masks_;
  // Bytes that begin a credential read after none (first), and those no credential holds that
  // every reader draws wherever it draws the byte before them (then).
  base::shown::Opens::Watch starts_;
  std::vector<std::uint32_t> index_, length_;  // for each bit, its character's and its pattern's
  Found found_;
  std::size_t wait_;
  std::uint64_t read_ = 0, base_ = 0;  // the bytes read, and those before the text being read
  std::uint64_t number_ = static_cast<std::uint64_t>(-1);  // of the text being read
  // The texts are read twice where need be: quickly, the state sets alone, and, where that finds
  // a credential or leaves one going on, again keeping where each run starts.
  Pass kept_, quick_;
  base::shown::Opens opens_;  // the free pass's readings, a byte at a time
  bool found_quickly_ = false;
  std::vector<Whole> wholes_;  // the last found, a few: what runs they began may not take in after them
};

}  // namespace kaggle
