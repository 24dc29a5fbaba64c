#include "kaggle/every_reading.h"

#include <algorithm>
#include <bit>
#include <utility>

#include "kaggle/credentials.h"
#include "kaggle/secret_text.h"

namespace kaggle {

namespace {

constexpr std::size_t TOKEN = 0;  // the token's shape: the first pattern

bool alnum(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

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

}  // namespace

bool EveryReading::State::any() const {
  return std::any_of(bits.begin(), bits.end(), [](std::uint64_t w) { return w != 0; });
}

EveryReading::EveryReading(const std::vector<std::string>& secrets, bool pieces, Found found) : found_(std::move(found)) {
  auto add = [&](std::size_t length, bool runs, auto accepts) {
    Pattern p;
    p.length = length;
    p.word = words_;
    p.words = (length + 63) / 64;
    p.entry = entries_;
    p.runs = runs;
    p.masks.assign(256 * p.words, 0);
    for (std::size_t k = 0; k < length; ++k) {
      for (unsigned c = 0; c < 256; ++c) {
        if (accepts(k, static_cast<unsigned char>(c))) p.masks[c * p.words + k / 64] |= std::uint64_t{1} << (k % 64);
      }
    }
    words_ += p.words;
    entries_ += length;
    patterns_.push_back(std::move(p));
  };
  add(ACCESS_TOKEN_PREFIX.size() + TOKEN_DIGITS, false, [](std::size_t k, unsigned char c) {
    if (k >= ACCESS_TOKEN_PREFIX.size()) return hex(c);
    return lower(static_cast<char>(c)) == lower(ACCESS_TOKEN_PREFIX[k]);
  });
  for (const std::string& secret : secrets) {
    add(secret.size(), pieces && secret.size() >= SECRET_PIECE,
        [&](std::size_t k, unsigned char c) { return static_cast<unsigned char>(secret[k]) == c; });
  }
  now_ = fresh();
  next_ = fresh();
  for (std::size_t k = 0; k < OPENS; ++k) {
    open_[k] = fresh();
    open_next_[k] = fresh();
  }
}

EveryReading::State EveryReading::fresh() const {
  State state;
  state.bits.assign(words_, 0);
  state.entries.resize(entries_);
  return state;
}

void EveryReading::reset(State& state) const {
  std::fill(state.bits.begin(), state.bits.end(), 0);
  state.free = true;
}

// One drawn byte read after every reading `from` holds.
void EveryReading::step(const State& from, State& to, unsigned char c, Place here) {
  to.free = !alnum(c);
  to.token_last = from.token_last;
  for (std::size_t p = 0; p < patterns_.size(); ++p) {
    const Pattern& pattern = patterns_[p];
    const std::uint64_t* mask = &pattern.masks[c * pattern.words];
    const std::uint64_t* bits = &from.bits[pattern.word];
    std::uint64_t* out = &to.bits[pattern.word];
    const Entry* entries = &from.entries[pattern.entry];
    Entry* out_entries = &to.entries[pattern.entry];
    if (p == TOKEN) {
      // A whole token ends where no letter or digit follows it; a new one starts where none
      // stands before it.
      const std::size_t last = pattern.length - 1;
      if ((bits[last / 64] >> (last % 64) & 1) != 0 && !alnum(c)) found_(entries[last].start, from.token_last);
    }
    std::uint64_t carry = 0;
    for (std::size_t w = 0; w < pattern.words; ++w) {
      const std::uint64_t grown = ((bits[w] << 1) | carry) & mask[w];
      carry = bits[w] >> 63;
      std::uint64_t begun = 0;
      if (pattern.runs) {
        begun = mask[w] & ~grown;
      } else if (w == 0 && (p != TOKEN || from.free)) {
        begun = mask[0] & 1 & ~grown;
      }
      out[w] = grown | begun;
      const std::size_t base = w * 64;
      each_bit(grown, [&](std::size_t k) {
        const Entry& before = entries[base + k - 1];
        out_entries[base + k] = {before.start, before.length + 1};
      });
      each_bit(begun, [&](std::size_t k) { out_entries[base + k] = {here, 1}; });
      if (p == TOKEN) continue;
      // Found: the whole secret, or a run of pieces of it.
      each_bit(out[w], [&](std::size_t k) {
        const Entry& entry = out_entries[base + k];
        if ((pattern.runs && entry.length >= SECRET_PIECE) || (entry.length == pattern.length)) found_(entry.start, here);
      });
    }
    if (p == TOKEN) {
      const std::size_t last = pattern.length - 1;
      if ((out[last / 64] >> (last % 64) & 1) != 0) to.token_last = here;
    }
  }
}

// What a reading that left something out reads on with: into every reading `into` holds.
void EveryReading::merge(State& into, const State& from) const {
  into.free = into.free || from.free;
  const Pattern& token = patterns_[TOKEN];
  const std::size_t last = token.length - 1;
  const bool into_token = (into.bits[token.word + last / 64] >> (last % 64) & 1) != 0;
  const bool from_token = (from.bits[token.word + last / 64] >> (last % 64) & 1) != 0;
  if (from_token && (!into_token || into.token_last < from.token_last)) into.token_last = from.token_last;
  for (const Pattern& pattern : patterns_) {
    for (std::size_t w = 0; w < pattern.words; ++w) {
      std::uint64_t& bits = into.bits[pattern.word + w];
      const std::uint64_t theirs = from.bits[pattern.word + w];
      const std::size_t base = pattern.entry + w * 64;
      // The longest run wins; of runs as long, the one that starts first.
      each_bit(theirs, [&](std::size_t k) {
        Entry& mine = into.entries[base + k];
        const Entry& other = from.entries[base + k];
        if ((bits >> k & 1) == 0 || other.length > mine.length || (other.length == mine.length && other.start < mine.start)) {
          mine = other;
        }
      });
      bits |= theirs;
    }
  }
}

// At a text's end only the starts of credentials go on: pieces are looked for within a text.
void EveryReading::keep_starts(State& state) const {
  for (const Pattern& pattern : patterns_) {
    if (!pattern.runs) continue;
    for (std::size_t w = 0; w < pattern.words; ++w) {
      std::uint64_t& bits = state.bits[pattern.word + w];
      each_bit(bits, [&](std::size_t k) {
        if (state.entries[pattern.entry + w * 64 + k].length != w * 64 + k + 1) bits &= ~(std::uint64_t{1} << k);
      });
    }
  }
}

// A reading that sets aside a sequence whole goes on at its end, `end`.
void EveryReading::wait_until(std::size_t end, const State& state) {
  for (Pending& pending : pending_) {
    if (pending.used && pending.end == end) {
      merge(pending.state, state);
      return;
    }
  }
  auto slot = std::find_if(pending_.begin(), pending_.end(), [](const Pending& p) { return !p.used; });
  if (slot == pending_.end()) {
    pending_.push_back({0, false, fresh()});
    slot = std::prev(pending_.end());
  }
  slot->end = end;
  slot->used = true;
  slot->state.bits = state.bits;
  slot->state.entries = state.entries;
  slot->state.free = state.free;
  slot->state.token_last = state.token_last;
  ++pending_count_;
}

// The readings whose sequences end by `at` go on from there.
void EveryReading::read_up_to(std::size_t at) {
  for (Pending& pending : pending_) {
    if (pending.used && pending.end <= at) {
      merge(now_, pending.state);
      pending.used = false;
      --pending_count_;
    }
  }
}

void EveryReading::start(std::string_view drawn, const std::vector<Place>& places, bool free) {
  clear();
  now_.free = free;
  for (std::size_t k = 0; k < drawn.size(); ++k) {
    step(now_, next_, static_cast<unsigned char>(drawn[k]), places[k]);
    std::swap(now_, next_);
  }
}

void EveryReading::add(std::uint64_t number, std::string_view text) {
  using base::shown::Open;
  base::shown::Parts parts(text);
  // The sequences the texts before left open end here, or go on past this text.
  for (std::size_t k = 1; k < OPENS; ++k) {
    if (!is_open_[k]) continue;
    is_open_[k] = false;
    Open open = static_cast<Open>(k);
    const std::size_t end = parts.go_on(0, open);
    if (open == Open::Nothing) {
      wait_until(end, open_[k]);
    } else {
      const auto o = static_cast<std::size_t>(open);
      if (is_open_next_[o]) {
        merge(open_next_[o], open_[k]);
      } else {
        std::swap(open_next_[o], open_[k]);
        is_open_next_[o] = true;
      }
    }
  }
  for (std::size_t at = 0;;) {
    if (pending_count_ != 0) read_up_to(at);
    if (at == text.size()) break;
    const base::shown::Part part = parts.at(at);
    if (part.open != Open::Nothing) {
      const auto o = static_cast<std::size_t>(part.open);
      if (is_open_next_[o]) {
        merge(open_next_[o], now_);
      } else {
        open_next_[o].bits = now_.bits;
        open_next_[o].entries = now_.entries;
        open_next_[o].free = now_.free;
        open_next_[o].token_last = now_.token_last;
        is_open_next_[o] = true;
      }
    } else if (part.whole_end != part.end) {
      wait_until(part.whole_end, now_);
    }
    if (part.drawn) {
      for (std::size_t b = at; b < part.end; ++b) {
        step(now_, next_, static_cast<unsigned char>(text[b]), {number, b});
        std::swap(now_, next_);
      }
    }
    at = part.end;
  }
  std::swap(open_, open_next_);
  std::swap(is_open_, is_open_next_);
  is_open_next_.fill(false);
  keep_starts(now_);
  for (std::size_t k = 1; k < OPENS; ++k) {
    if (is_open_[k]) keep_starts(open_[k]);
  }
}

bool EveryReading::live() const {
  return now_.any() || std::any_of(is_open_.begin(), is_open_.end(), [](bool open) { return open; });
}

std::uint64_t EveryReading::first_text(std::uint64_t none) const {
  std::uint64_t first = none;
  auto look = [&](const State& state) {
    for (const Pattern& pattern : patterns_) {
      for (std::size_t w = 0; w < pattern.words; ++w) {
        each_bit(state.bits[pattern.word + w], [&](std::size_t k) {
          first = std::min(first, state.entries[pattern.entry + w * 64 + k].start.text);
        });
      }
    }
  };
  look(now_);
  for (std::size_t k = 1; k < OPENS; ++k) {
    if (is_open_[k]) look(open_[k]);
  }
  return first;
}

void EveryReading::finish() {
  // A sequence still open ends with the texts.
  for (std::size_t k = 1; k < OPENS; ++k) {
    if (is_open_[k]) merge(now_, open_[k]);
  }
  const Pattern& token = patterns_[TOKEN];
  const std::size_t last = token.length - 1;
  if ((now_.bits[token.word + last / 64] >> (last % 64) & 1) != 0) found_(now_.entries[token.entry + last].start, now_.token_last);
  clear();
}

void EveryReading::clear() {
  reset(now_);
  reset(next_);
  for (Pending& pending : pending_) pending.used = false;
  pending_count_ = 0;
  is_open_.fill(false);
  is_open_next_.fill(false);
}

}  // namespace kaggle
