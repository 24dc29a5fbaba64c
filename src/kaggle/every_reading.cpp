#include "kaggle/every_reading.h"

#include <algorithm>
#include <bit>
#include <utility>

#include "kaggle/credentials.h"
#include "kaggle/secret_text.h"

namespace kaggle {

namespace {

constexpr std::size_t TOKEN_LENGTH = ACCESS_TOKEN_PREFIX.size() + TOKEN_DIGITS;  // the first pattern's

constexpr std::array<bool, 256> ALNUM = [] {
  std::array<bool, 256> table{};
  for (unsigned c = 0; c < 256; ++c) table[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  return table;
}();

bool alnum(unsigned char c) { return ALNUM[c]; }

bool hex(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Calls `each(k)` for every bit k set in `word`.
template <typename Each>
void each_bit(std::uint64_t word, Each each) {
  while (word != 0) {
    each(static_cast<std::size_t>(std::countr_zero(word)));
    word &= word - 1;
  }
}

constexpr std::uint16_t open_bit(std::size_t k) { return static_cast<std::uint16_t>(1U << k); }

bool bit(const std::uint64_t* words, std::size_t k) { return (words[k / 64] >> (k % 64) & 1) != 0; }

bool any(const std::vector<std::uint64_t>& words) {
  return std::any_of(words.begin(), words.end(), [](std::uint64_t w) { return w != 0; });
}

constexpr std::size_t NONE = static_cast<std::size_t>(-1);
constexpr std::size_t RUN_STEPS = SECRET_PIECE;  // runs of 1 to 7 characters, and of 8 or more
// The start of a run whose characters went out hidden at the wait, none read since.
constexpr Place LET_GO = {static_cast<std::uint64_t>(-1), 0};
constexpr std::size_t WHOLES_KEPT = 8;

}  // namespace

EveryReading::EveryReading(const std::vector<std::string>& secrets, bool pieces, std::size_t wait, Found found)
    : found_(std::move(found)), wait_(wait) {
  bits_ = TOKEN_LENGTH;
  for (const std::string& secret : secrets) bits_ += secret.size();
  words_ = (bits_ + 63) / 64;
  masks_.of.assign(256 * words_, 0);
  for (std::vector<std::uint64_t>* mask : {&masks_.firsts, &masks_.secret_firsts, &masks_.secret_lasts, &masks_.runs}) {
    mask->assign(words_, 0);
  }
  auto set = [](std::vector<std::uint64_t>& words, std::size_t at, std::size_t bit) { words[at + bit / 64] |= std::uint64_t{1} << (bit % 64); };
  std::size_t first = 0;
  auto add = [&](std::size_t length, bool secret, bool runs, auto accepts) {
    set(masks_.firsts, 0, first);
    if (secret) {
      set(masks_.secret_firsts, 0, first);
      set(masks_.secret_lasts, 0, first + length - 1);
    }
    for (std::size_t k = 0; k < length; ++k) {
      if (runs) set(masks_.runs, 0, first + k);
      for (unsigned c = 0; c < 256; ++c) {
        if (accepts(k, static_cast<unsigned char>(c))) set(masks_.of, c * words_, first + k);
      }
      index_.push_back(static_cast<std::uint32_t>(k));
      length_.push_back(static_cast<std::uint32_t>(length));
    }
    first += length;
  };
  add(TOKEN_LENGTH, false, false, [](std::size_t k, unsigned char c) {
    if (k >= ACCESS_TOKEN_PREFIX.size()) return hex(c);
    return lower(static_cast<char>(c)) == lower(ACCESS_TOKEN_PREFIX[k]);
  });
  for (const std::string& secret : secrets) {
    add(secret.size(), true, pieces && secret.size() >= SECRET_PIECE,
        [&](std::size_t k, unsigned char c) { return static_cast<unsigned char>(secret[k]) == c; });
  }
  for (unsigned c = 0; c < 256; ++c) {
    const std::uint64_t* mask = &masks_.of[c * words_];
    bool held = false;
    for (std::size_t w = 0; w < words_; ++w) {
      starts_.first[c] = starts_.first[c] || (mask[w] & (masks_.firsts[w] | masks_.runs[w])) != 0;
      held = held || mask[w] != 0;
    }
    // Printable ASCII: a reader that draws the byte before it draws it next.
    starts_.then[c] = !held && c >= 0x20 && c < 0x7F;
  }
  reset(kept_);
  reset(quick_);
}

// Whether every byte of `text` that may begin a credential is followed by one that ends every
// run: read after readings that hold no start of one, no reading then holds one anywhere in it,
// nor at its end (bits are set only by a drawn byte, and a drawn byte no credential holds
// clears them all).
bool EveryReading::starts_die(std::string_view text) const {
  const auto* const bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  const std::array<bool, 256>& starts = starts_.first;
  for (std::size_t at = 0;; ++at) {
    // Past the bytes that begin none, four at a time.
    while (at + 4 <= size && !(starts[bytes[at]] || starts[bytes[at + 1]] || starts[bytes[at + 2]] || starts[bytes[at + 3]])) at += 4;
    while (at < size && !starts[bytes[at]]) ++at;
    if (at == size) return true;
    if (at + 1 == size || !starts_.then[bytes[at + 1]]) return false;
  }
}

EveryReading::State EveryReading::fresh() const {
  State state;
  state.bits.assign(words_, 0);
  state.runs.assign(RUN_STEPS * words_, 0);
  state.entries.resize(bits_);
  return state;
}

void EveryReading::reset(Pass& pass) const {
  if (pass.now.bits.size() != words_) {
    pass.now = fresh();
    pass.next = fresh();
    for (std::size_t k = 0; k < OPENS; ++k) {
      pass.open[k] = fresh();
      pass.open_next[k] = fresh();
    }
  }
  std::fill(pass.now.bits.begin(), pass.now.bits.end(), 0);
  std::fill(pass.now.runs.begin(), pass.now.runs.end(), 0);
  pass.now.run_depth = 0;
  pass.now.free = true;
  for (Pending& pending : pass.pending) pending.used = false;
  pass.due = NONE;
  pass.is_open = 0;
  pass.is_open_next = 0;
}

bool EveryReading::token_whole(const State& state) const { return bit(state.bits.data(), TOKEN_LENGTH - 1); }

// A sign a terminal draws, set aside by the search: a whole token before it is shown whole.
template <EveryReading::Mode M>
void EveryReading::ends_token(const State& state) {
  if constexpr (M == Mode::Free) return;  // no reading holds a start of one
  if (!token_whole(state)) return;
  if constexpr (M == Mode::Kept) {
    token_found(state);
  } else {
    found_quickly_ = true;
  }
}

// Drawn bytes read one after another after every reading `state` holds, the state sets alone:
// whether they end a credential, or a run of 8 characters of a secret, is all that is looked
// at. Read from the last word down, each word's carry is read before it changes. With `W`
// words, the sets are read in place of their own.
template <std::size_t W>
void EveryReading::quick_run(State& state, std::string_view drawn) {
  const std::size_t words = W != 0 ? W : words_;
  std::array<std::uint64_t, W != 0 ? W : 1> own_bits{};
  std::array<std::uint64_t, (W != 0 ? W : 1) * RUN_STEPS> own_runs{};
  std::uint64_t* bits = state.bits.data();
  std::uint64_t* runs = state.runs.data();
  if constexpr (W != 0) {
    std::copy_n(bits, W, own_bits.begin());
    std::copy_n(runs, W * RUN_STEPS, own_runs.begin());
    bits = own_bits.data();
    runs = own_runs.data();
  }
  const std::uint64_t* firsts = masks_.firsts.data();
  const std::uint64_t* secret_firsts = masks_.secret_firsts.data();
  const std::uint64_t* secret_lasts = masks_.secret_lasts.data();
  const std::uint64_t* run_bits = masks_.runs.data();
  auto grown = [&](const std::uint64_t* from, std::size_t w) {
    return ((from[w] << 1) | (w == 0 ? 0 : from[w - 1] >> 63)) & ~firsts[w];
  };
  bool free = state.free;
  std::size_t depth = state.run_depth;  // the run steps that hold a bit: those above stay empty
  std::uint64_t found = 0;
  for (const char byte : drawn) {
    const auto c = static_cast<unsigned char>(byte);
    const std::uint64_t* mask = &masks_.of[c * words];
    // A whole token ends where no letter or digit follows it; one starts where none stands before it.
    if ((bits[0] >> (TOKEN_LENGTH - 1) & 1) != 0 && !alnum(c)) found = 1;
    const std::uint64_t token_first = free ? 1 : 0;
    for (std::size_t w = words; w-- > 0;) {
      bits[w] = (grown(bits, w) | secret_firsts[w] | (w == 0 ? token_first : 0)) & mask[w];
      found |= bits[w] & secret_lasts[w];
    }
    // Runs of 1 to 7 characters of a secret, each a step longer, and of 8 or more.
    const std::size_t top = std::min(depth + 1, RUN_STEPS);
    depth = 0;
    for (std::size_t step = top; step-- > 0;) {
      std::uint64_t* run = runs + step * words;
      std::uint64_t any = 0;
      for (std::size_t w = words; w-- > 0;) {
        if (step == 0) {
          run[w] = mask[w] & run_bits[w];
        } else if (step == RUN_STEPS - 1) {
          run[w] = (grown(run, w) | grown(run - words, w)) & mask[w];
        } else {
          run[w] = grown(run - words, w) & mask[w];
        }
        any |= run[w];
      }
      if (step == RUN_STEPS - 1) found |= any;
      if (any != 0 && depth == 0) depth = step + 1;
    }
    free = !alnum(c);
  }
  if constexpr (W != 0) {
    std::copy_n(own_bits.begin(), W, state.bits.data());
    std::copy_n(own_runs.begin(), W * RUN_STEPS, state.runs.data());
  }
  state.free = free;
  state.run_depth = depth;
  if (found != 0) found_quickly_ = true;
}

// A whole token ends: found from its first character (or, past the wait, the first read after
// it) to its last. One whose characters all went out hidden at the wait is hidden already.
void EveryReading::token_found(const State& state) {
  const Entry& token = state.entries[TOKEN_LENGTH - 1];
  if (token.start == LET_GO) return;
  found_(token.start, state.token_last, token.rest);
  found_whole(token.start, state.token_last, 0);
}

void EveryReading::found_whole(Place first, Place last, std::size_t pattern) {
  if (wholes_.size() == WHOLES_KEPT) wholes_.erase(wholes_.begin());
  wholes_.push_back({first, last, pattern});
}

// Whether the run `before` (up to bit - 1) starts where a credential of its pattern was found
// whole, and goes on with `here`, after that credential's last character, counted as pieces
// from before it: what a reading takes in after a credential is no part of it (a sequence one
// reading reads whole may swallow the credential's end and join what follows to its start).
bool EveryReading::taken_after(const Entry& before, std::size_t bit, Place here) const {
  const std::size_t pattern = bit - index_[bit];
  return std::any_of(wholes_.begin(), wholes_.end(), [&](const Whole& whole) {
    return whole.first == before.start && whole.pattern == pattern && whole.last < here && before.piece <= whole.last;
  });
}

// One drawn byte read after every reading `from` holds, keeping where each run starts: each
// credential found is handed on.
void EveryReading::kept_step(const State& from, State& to, unsigned char c, Place here) {
  const std::uint64_t* mask = &masks_.of[c * words_];
  const auto at = static_cast<std::uint32_t>(here.text == number_ ? base_ + here.at : read_);
  if (token_whole(from) && !alnum(c)) token_found(from);
  to.token_last = from.token_last;
  // A run of a secret that starts right after a whole token takes it in when found.
  const Place token_before = token_whole(from) ? from.entries[TOKEN_LENGTH - 1].start : LET_GO;
  bool secret_ends = false;  // a whole secret or a run of pieces of one is found up to here
  std::uint64_t carry = 0;
  for (std::size_t w = 0; w < words_; ++w) {
    const std::uint64_t grown = ((from.bits[w] << 1) | carry) & mask[w] & ~masks_.firsts[w];
    carry = from.bits[w] >> 63;
    const std::size_t base = w * 64;
    each_bit(grown, [&](std::size_t k) {
      const std::size_t b = base + k;
      const Entry& before = from.entries[b - 1];
      Entry& entry = to.entries[b];
      entry = before;
      if (entry.start != LET_GO && static_cast<std::uint32_t>(at - entry.from) > wait_) {
        // Read on past the wait, inside one text too: what came of it goes as a start.
        run_found(entry, entry.start, entry.last);
        entry.start = LET_GO;
        entry.rest = true;
      }
      if (entry.start == LET_GO) {
        entry.start = entry.piece = here;
        entry.from = at;
      }
      entry.last = here;
      ++entry.length;
      ++entry.counted;
      if (!wholes_.empty() && taken_after(before, b, here)) {
        entry.piece = here;  // pieces count afresh: the credential's own are hidden with it
        entry.counted = 1;
      }
      if (b < TOKEN_LENGTH) return;
      // The whole secret, or a run of pieces of it.
      if (entry.length == length_[b]) {
        const Place start = entry.start;
        run_found(entry, start, here);
        found_whole(start, here, b - index_[b]);
        secret_ends = true;
      } else if (bit(masks_.runs.data(), b) && entry.counted >= SECRET_PIECE) {
        run_found(entry, entry.piece, here);
        secret_ends = true;
      }
    });
    const std::uint64_t starts = masks_.runs[w] | masks_.secret_firsts[w] | (w == 0 && from.free ? 1 : 0);
    const std::uint64_t begun = starts & mask[w] & ~grown;
    to.bits[w] = grown | begun;
    each_bit(begun, [&](std::size_t k) { to.entries[base + k] = {here, here, here, 1, 1, at, false, token_before}; });
  }
  if (token_whole(to)) to.token_last = here;
  // A secret found ends what stands before it as a blank would: a token may start after it.
  to.free = !alnum(c) || secret_ends;
}

// A run of a secret found from `first` to `last`: with the whole token right before it, when its
// start is the run's own, which it bounds as a blank would.
void EveryReading::run_found(Entry& entry, Place first, Place last) {
  const bool from_start = first == entry.start;
  if (from_start && entry.token != LET_GO) {
    found_(entry.token, last, false);
    entry.token = LET_GO;
    return;
  }
  found_(first, last, entry.rest && from_start);
}

// The readings of `from` go on with those of `into`.
template <EveryReading::Mode M>
void EveryReading::merge(State& into, const State& from) const {
  into.free = into.free || from.free;
  if constexpr (M == Mode::Free) return;
  if constexpr (M == Mode::Quick) {
    for (std::size_t w = 0; w < words_; ++w) into.bits[w] |= from.bits[w];
    for (std::size_t w = 0; w < from.run_depth * words_; ++w) into.runs[w] |= from.runs[w];
    into.run_depth = std::max(into.run_depth, from.run_depth);
    return;
  }
  if (token_whole(from) && (!token_whole(into) || into.token_last < from.token_last)) into.token_last = from.token_last;
  for (std::size_t w = 0; w < words_; ++w) {
    std::uint64_t& bits = into.bits[w];
    // The longest run wins; of runs as long, the one that starts first.
    each_bit(from.bits[w], [&](std::size_t k) {
      Entry& mine = into.entries[w * 64 + k];
      const Entry& other = from.entries[w * 64 + k];
      if ((bits >> k & 1) == 0 || other.length > mine.length || (other.length == mine.length && other.start < mine.start)) {
        mine = other;
      }
    });
    bits |= from.bits[w];
  }
}

template <EveryReading::Mode M>
void EveryReading::copy(State& into, const State& from) const {
  into.free = from.free;
  if constexpr (M == Mode::Free) return;
  into.bits = from.bits;
  if constexpr (M == Mode::Kept) {
    into.entries = from.entries;
    into.token_last = from.token_last;
  } else {
    // The run steps from a state's depth up are empty: only those below either are written.
    std::copy_n(from.runs.begin(), from.run_depth * words_, into.runs.begin());
    if (into.run_depth > from.run_depth) {
      std::fill(into.runs.begin() + static_cast<std::ptrdiff_t>(from.run_depth * words_),
                into.runs.begin() + static_cast<std::ptrdiff_t>(into.run_depth * words_), 0);
    }
    into.run_depth = from.run_depth;
  }
}

// At a text's end only the starts of credentials go on: pieces are looked for within a text.
template <EveryReading::Mode M>
void EveryReading::keep_starts(State& state) const {
  if constexpr (M == Mode::Free) return;
  if constexpr (M == Mode::Quick) {
    std::fill_n(state.runs.begin(), state.run_depth * words_, 0);
    state.run_depth = 0;
    return;
  }
  for (std::size_t w = 0; w < words_; ++w) {
    std::uint64_t& bits = state.bits[w];
    each_bit(bits & masks_.runs[w], [&](std::size_t k) {
      if (state.entries[w * 64 + k].length != index_[w * 64 + k] + 1) bits &= ~(std::uint64_t{1} << k);
    });
  }
}

// A reading that sets aside a sequence whole goes on at its end, `end`.
template <EveryReading::Mode M>
void EveryReading::wait_until(Pass& pass, std::size_t end, const State& state) {
  for (Pending& pending : pass.pending) {
    if (pending.used && pending.end == end) {
      merge<M>(pending.state, state);
      return;
    }
  }
  auto slot = std::find_if(pass.pending.begin(), pass.pending.end(), [](const Pending& p) { return !p.used; });
  if (slot == pass.pending.end()) {
    pass.pending.push_back({0, false, fresh()});
    slot = std::prev(pass.pending.end());
  }
  slot->end = end;
  slot->used = true;
  copy<M>(slot->state, state);
  pass.due = std::min(pass.due, end);
}

// The readings whose sequences end by `at` go on from there.
template <EveryReading::Mode M>
void EveryReading::read_up_to(Pass& pass, std::size_t at) {
  pass.due = NONE;
  for (Pending& pending : pass.pending) {
    if (!pending.used) continue;
    if (pending.end <= at) {
      merge<M>(pass.now, pending.state);
      pending.used = false;
    } else {
      pass.due = std::min(pass.due, pending.end);
    }
  }
}

// The drawn bytes of `text` from `from` to `to`, read on from every reading in `pass`.
template <EveryReading::Mode M>
void EveryReading::read_drawn(Pass& pass, std::uint64_t number, std::string_view text, std::size_t from, std::size_t to) {
  if constexpr (M == Mode::Free) {
    pass.now.free = !alnum(static_cast<unsigned char>(text[to - 1]));
    return;
  }
  if constexpr (M == Mode::Kept) {
    for (std::size_t at = from; at < to; ++at) {
      kept_step(pass.now, pass.next, static_cast<unsigned char>(text[at]), {number, at});
      swap(pass.now, pass.next);
    }
    return;
  }
  const std::string_view drawn = text.substr(from, to - from);
  switch (words_) {
    case 1: quick_run<1>(pass.now, drawn); break;
    case 2: quick_run<2>(pass.now, drawn); break;
    case 3: quick_run<3>(pass.now, drawn); break;
    case 4: quick_run<4>(pass.now, drawn); break;
    default: quick_run<0>(pass.now, drawn); break;
  }
}

template <EveryReading::Mode M>
void EveryReading::read(Pass& pass, std::uint64_t number, std::string_view text) {
  using base::shown::Open;
  base::shown::Parts parts(text);
  // Into a sequence read whole, the readings wait for its end; at the text's end, for the next.
  auto enter = [&](Open open, std::size_t end, const State& state) {
    if (open == Open::Nothing) {
      wait_until<M>(pass, end, state);
      return;
    }
    const auto o = static_cast<std::size_t>(open);
    if ((pass.is_open_next & open_bit(o)) != 0) {
      merge<M>(pass.open_next[o], state);
    } else {
      copy<M>(pass.open_next[o], state);
      pass.is_open_next |= open_bit(o);
    }
  };
  // The sequences the texts before left open end here, or go on past this text.
  each_bit(pass.is_open, [&](std::size_t k) {
    Open open = static_cast<Open>(k);
    const std::size_t end = parts.go_on(0, open);
    enter(open, end, pass.open[k]);
  });
  for (std::size_t at = 0;;) {
    if (at >= pass.due) read_up_to<M>(pass, at);
    if (at == text.size()) break;
    // Bytes each drawn alone: read one after another, up to where a reading rejoins.
    if (const std::size_t plain = std::min(parts.plain_end(at), pass.due); plain > at) {
      read_drawn<M>(pass, number, text, at, plain);
      at = plain;
      continue;
    }
    // Controls alone, in a row: the quick reading takes them as one, which each would leave
    // as the first did.
    if constexpr (M != Mode::Kept) {
      if (const std::size_t inert = std::min(parts.inert_end(at), pass.due); inert > at) {
        ends_token<M>(pass.now);
        pass.now.free = true;
        at = inert;
        continue;
      }
    }
    const base::shown::Part part = parts.at(at);
    // What the screen sets aside, a file or a pager shows as a sign (U+FFFD a terminal draws
    // too): a whole token before it ends there, and one may start after it.
    if (!part.drawn) {
      ends_token<M>(pass.now);
      pass.now.free = true;
    }
    if (part.open != Open::Nothing || part.whole_end != part.end) enter(part.open, part.whole_end, pass.now);
    if (part.other_open != part.open || part.other_end != part.whole_end) enter(part.other_open, part.other_end, pass.now);
    if (part.drawn) read_drawn<M>(pass, number, text, at, part.end);
    at = part.end;
  }
  // Only the sequences open at either end change places: the others hold nothing read.
  each_bit(pass.is_open | pass.is_open_next, [&](std::size_t k) { swap(pass.open[k], pass.open_next[k]); });
  pass.is_open = pass.is_open_next;
  pass.is_open_next = 0;
  keep_starts<M>(pass.now);
  each_bit(pass.is_open, [&](std::size_t k) { keep_starts<M>(pass.open[k]); });
}

// Whether a credential may go on past the text read: a start of one, there or inside a
// sequence left open.
bool EveryReading::goes_on(const Pass& pass) const {
  if (any(pass.now.bits)) return true;
  bool goes = false;
  each_bit(pass.is_open, [&](std::size_t k) { goes = goes || any(pass.open[k].bits); });
  return goes;
}

void EveryReading::start(std::string_view drawn, const std::vector<Place>& places, bool free, std::size_t secret_end) {
  clear();
  number_ = static_cast<std::uint64_t>(-1);  // what was drawn before stands where the next text starts
  kept_.now.free = free;
  for (std::size_t k = 0; k < drawn.size(); ++k) {
    if (k == secret_end) kept_.now.free = true;  // a token may start after it
    kept_step(kept_.now, kept_.next, static_cast<unsigned char>(drawn[k]), places[k]);
    swap(kept_.now, kept_.next);
  }
  if (drawn.size() == secret_end) kept_.now.free = true;
}

void EveryReading::add(std::uint64_t number, std::string_view text) {
  // Quickly first, from where the texts before left every reading.
  // A secret's start read before is a run of its characters as long.
  auto load = [&](State& into, const State& from) {
    into.bits = from.bits;
    std::fill_n(into.runs.begin(), into.run_depth * words_, 0);
    into.run_depth = 0;
    for (std::size_t w = 0; w < words_; ++w) {
      each_bit(from.bits[w] & masks_.runs[w], [&](std::size_t k) {
        const std::size_t step = std::min<std::size_t>(index_[w * 64 + k], RUN_STEPS - 1);
        into.runs[step * words_ + w] |= std::uint64_t{1} << k;
        into.run_depth = std::max(into.run_depth, step + 1);
      });
    }
    into.free = from.free;
  };
  number_ = number;
  base_ = read_;
  read_ += text.size();
  if (add_clear(number, text)) return;
  load(quick_.now, kept_.now);
  quick_.is_open = kept_.is_open;
  each_bit(kept_.is_open, [&](std::size_t k) { load(quick_.open[k], kept_.open[k]); });
  found_quickly_ = false;
  read<Mode::Quick>(quick_, number, text);
  if (found_quickly_ || goes_on(quick_)) {
    read<Mode::Kept>(kept_, number, text);
    return;
  }
  keep_quick();
}

bool EveryReading::add_clear(std::uint64_t number, std::string_view text) {
  if (goes_on(kept_)) return false;
  // What sequences are left open, and what ends free, is all the text changes.
  const Opened opened = read_opens(text);
  if (opened == Opened::StartsLive || (opened == Opened::Unread && !starts_die(text))) return false;
  if (opened == Opened::Unread) {
    quick_.is_open = kept_.is_open;
    quick_.now.free = kept_.now.free;
    each_bit(kept_.is_open, [&](std::size_t k) { quick_.open[k].free = kept_.open[k].free; });
    read<Mode::Free>(quick_, number, text);
  }
  keep_quick();
  return true;
}

// The free pass read a byte at a time, telling whether every start of a credential dies
// (starts_die): the readings that leave a sequence read free, so those inside one at the
// text's start must have.
EveryReading::Opened EveryReading::read_opens(std::string_view text) {
  bool all_free = true;
  each_bit(kept_.is_open, [&](std::size_t k) { all_free = all_free && kept_.open[k].free; });
  if (!all_free) return Opened::Unread;
  base::shown::Opens::State state{kept_.is_open, kept_.now.free};
  bool die = false;
  if (!opens_.read(text, state, starts_, die)) return Opened::Unread;
  if (!die) return Opened::StartsLive;
  quick_.now.free = state.free;
  quick_.is_open = state.open;
  each_bit(quick_.is_open, [&](std::size_t k) { quick_.open[k].free = true; });
  return Opened::Read;
}

// Nothing found, nothing going on: only what stands before the next text, and the sequences
// left open, are kept.
void EveryReading::keep_quick() {
  std::fill(kept_.now.bits.begin(), kept_.now.bits.end(), 0);
  kept_.now.free = quick_.now.free;
  kept_.is_open = quick_.is_open;
  each_bit(kept_.is_open, [&](std::size_t k) {
    std::fill(kept_.open[k].bits.begin(), kept_.open[k].bits.end(), 0);
    kept_.open[k].free = quick_.open[k].free;
  });
}

bool EveryReading::live() const {
  return kept_.is_open != 0 || any(kept_.now.bits);
}

// Past the wait each reading's start of a credential is hidden from its first drawn byte to its
// last, and nothing more: the sequences and texts after it go out as they came. What follows it
// in the texts after that is the rest of one, hidden as it comes (kept_step).
void EveryReading::let_go() {
  auto go = [&](State& state) {
    keep_starts<Mode::Kept>(state);
    for (std::size_t w = 0; w < words_; ++w) {
      each_bit(state.bits[w], [&](std::size_t k) {
        Entry& entry = state.entries[w * 64 + k];
        if (entry.start != LET_GO) run_found(entry, entry.start, entry.last);
        entry.start = LET_GO;
        entry.rest = true;
      });
    }
  };
  go(kept_.now);
  each_bit(kept_.is_open, [&](std::size_t k) { go(kept_.open[k]); });
}

Place EveryReading::first_start(Place none) const {
  Place first = none;
  auto look = [&](const State& state) {
    for (std::size_t w = 0; w < words_; ++w) {
      each_bit(state.bits[w], [&](std::size_t k) {
        const Entry& entry = state.entries[w * 64 + k];
        first = std::min({first, entry.start, entry.token});
      });
    }
  };
  look(kept_.now);
  each_bit(kept_.is_open, [&](std::size_t k) { look(kept_.open[k]); });
  return first;
}

void EveryReading::finish() {
  // A sequence still open ends with the texts.
  each_bit(kept_.is_open, [&](std::size_t k) { merge<Mode::Kept>(kept_.now, kept_.open[k]); });
  if (token_whole(kept_.now)) token_found(kept_.now);
  clear();
}

void EveryReading::clear() {
  reset(kept_);
  reset(quick_);
  wholes_.clear();
}

}  // namespace kaggle
