#include "base/shown_opens.h"

#include <algorithm>

#include "base/shown_view.h"

namespace base::shown {
namespace {

constexpr unsigned char ESC = 0x1B;

// A reading's place: at no sequence (the readings there are one, FREE when some ends free, in a
// C1 control's second byte at AFTER_C2), or inside a sequence of kind k, at bit 1 + k; a string
// sequence's content at its 8-bit ST's second byte, or StringToSt's at "ESC \\"'s (as
// StringToStEsc, which a text may end in).
constexpr std::uint32_t FREE = 1, AFTER_C2 = 2;
constexpr std::uint32_t inside(Open kind) { return kind == Open::Nothing ? 0 : std::uint32_t{1} << (1 + static_cast<int>(kind)); }
constexpr std::uint32_t TO_ST_ESC = inside(Open::StringToStEsc), STRING_C2 = TO_ST_ESC << 1, OSC_C2 = TO_ST_ESC << 2;
constexpr int KINDS = static_cast<int>(Open::StringToStEsc) + 1;
constexpr std::size_t MOST_PLACES = 512;  // far more than any log shows: a table of 512 KiB

bool alnum(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// What the readings at no sequence are at after the text `start` (ESC, or a C1 control), read
// as Parts reads it: its start alone, and each sequence it begins, as each terminal reads it.
std::uint32_t begun(std::string_view start) {
  const Part part = Parts(start).at(0);
  return FREE | inside(part.open) | inside(part.other_open);
}

}  // namespace

// Every reading at `places`, one byte on. A reading inside a sequence goes on in it, or leaves
// it with `c` (free then: nothing drawn since), or is broken off before `c` and reads `c` as the
// readings at no sequence do.
std::uint32_t Opens::step(std::uint32_t places, unsigned char c) const {
  std::uint32_t out = 0;
  for (int k = 1; k < KINDS; ++k) {
    const auto kind = static_cast<Open>(k);
    if ((places & inside(kind)) == 0 || kind == Open::StringToStEsc) continue;  // TO_ST_ESC, below
    if ((kind == Open::String || kind == Open::Osc) && c == 0xC2) {
      out |= kind == Open::String ? STRING_C2 : OSC_C2;
    } else if (kind == Open::StringToSt) {
      out |= c == ESC ? TO_ST_ESC : inside(kind);
    } else {
      const char byte = static_cast<char>(c);
      Open open = kind;
      const std::size_t end = Parts(std::string_view(&byte, 1)).go_on(0, open);
      out |= open != Open::Nothing ? inside(open) : end == 1 ? FREE : 0;
    }
  }
  if ((places & STRING_C2) != 0) out |= c == 0x9C ? FREE : inside(Open::String);
  if ((places & OSC_C2) != 0) out |= c == 0x9C ? FREE : inside(Open::Osc);
  if ((places & TO_ST_ESC) != 0) out |= c == '\\' ? FREE : c == ESC ? TO_ST_ESC : inside(Open::StringToSt);
  if ((places & AFTER_C2) != 0) {
    const char pair[2] = {static_cast<char>(0xC2), static_cast<char>(c)};
    return out | (c >= 0x80 && c <= 0x9F ? begun(std::string_view(pair, 2)) : FREE);
  }
  if (c == ESC) return out | begun("\x1b");
  if (c == 0xC2) return out | FREE | AFTER_C2;
  // A byte drawn alone, or set aside: a control, a character beyond ASCII (no letter or digit).
  const char byte = static_cast<char>(c);
  const bool drawn = c < 0x80 && Parts(std::string_view(&byte, 1)).at(0).drawn;
  return out | (drawn && alnum(c) ? 0 : FREE);
}

// The row of `places`, made where it is new: each byte not yet worked out from it leads to the
// row of none, UNKNOWN, which leads only to itself.
std::uint32_t Opens::row_of(std::uint32_t places) {
  if (places_.empty()) {
    places_.push_back(0);
    ends_.push_back({});
    next_.assign(256, UNKNOWN);
    after_c2_.assign(256, UNKNOWN);
  }
  const auto known = std::find(places_.begin() + 1, places_.end(), places);
  if (known != places_.end()) return static_cast<std::uint32_t>(known - places_.begin()) * 256;
  places_.push_back(places);
  next_.resize(next_.size() + 256, UNKNOWN);
  after_c2_.resize(after_c2_.size() + 256, UNKNOWN);
  // What is open at a text's end: valid UTF-8 ends no character halfway, so a string's content
  // at an 8-bit ST's second byte is open, and a StringToSt's at "ESC \"'s.
  State end{0, (places & FREE) != 0};
  for (int k = 1; k < KINDS; ++k) {
    if ((places & inside(static_cast<Open>(k))) != 0) end.open |= static_cast<std::uint16_t>(1U << k);
  }
  if ((places & STRING_C2) != 0) end.open |= 1U << static_cast<int>(Open::String);
  if ((places & OSC_C2) != 0) end.open |= 1U << static_cast<int>(Open::Osc);
  ends_.push_back(end);
  return static_cast<std::uint32_t>(places_.size() - 1) * 256;
}

bool Opens::read(std::string_view text, State& state) { return read_watching<false>(text, state, nullptr, nullptr); }

bool Opens::read(std::string_view text, State& state, const Watch& watch, bool& followed) {
  return read_watching<true>(text, state, &watch, &followed);
}

template <bool Watched>
bool Opens::read_watching(std::string_view text, State& state, const Watch* watch, bool* followed) {
  auto known = [&](std::uint32_t places) {
    return places_.size() < MOST_PLACES || std::find(places_.begin() + 1, places_.end(), places) != places_.end();
  };
  if (places_.empty() || state.open != start_.open || state.free != start_.free) {
    std::uint32_t places = state.free ? FREE : 0;
    for (int k = 1; k < KINDS; ++k) {
      if ((state.open >> k & 1) != 0) places |= inside(static_cast<Open>(k));
    }
    if (!known(places)) return false;
    start_row_ = row_of(places);
    start_ = state;
  }
  const auto* const bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  const std::uint32_t* next = next_.data();
  const std::uint32_t* after_c2 = after_c2_.data();
  std::uint32_t row = start_row_;
  // Each step waits for the one before; a two-byte character whose lead is 0xC2 (valid UTF-8
  // puts a continuation byte after it) takes one. The watch's loads wait for nothing.
  const bool* first = Watched ? watch->first.data() : nullptr;
  const bool* then = Watched ? watch->then.data() : nullptr;
  bool astray = false;  // a byte of `first` without one of `then` after it
  std::size_t k = 0;
  while (k + 1 < size) {
    const unsigned char b = bytes[k], c = bytes[k + 1];
    if (b == 0xC2) {
      row = after_c2[row + c];
      if constexpr (Watched) {
        const bool c_followed = k + 2 < size ? then[bytes[k + 2]] : false;
        astray |= (first[b] & !then[c]) | (first[c] & !c_followed);
      }
      k += 2;
    } else {
      row = next[row + b];
      if constexpr (Watched) astray |= first[b] & !then[c];
      ++k;
    }
  }
  if (k < size) {
    row = next[row + bytes[k]];
    if constexpr (Watched) astray |= first[bytes[k]];
  }
  if constexpr (Watched) *followed = !astray;
  if (row == UNKNOWN) {
    // A step not worked out yet: read again, working out each one missing.
    row = start_row_;
    std::uint32_t before_c2 = UNKNOWN;
    for (k = 0; k < size; ++k) {
      std::uint32_t to = next_[row + bytes[k]];
      if (to == UNKNOWN) {
        const std::uint32_t places = step(places_[row / 256], bytes[k]);
        if (!known(places)) return false;
        to = row_of(places);
        next_[row + bytes[k]] = to;
      }
      if (before_c2 != UNKNOWN) after_c2_[before_c2 + bytes[k]] = to;
      before_c2 = bytes[k] == 0xC2 ? row : UNKNOWN;
      row = to;
    }
  }
  state = ends_[row / 256];
  return true;
}

}  // namespace base::shown
