#include "base/shown_view.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "base/escape_sequence.h"
#include "base/text.h"
#include "base/unicode.h"

namespace base::shown {
namespace {

constexpr unsigned char ESC = 0x1B, BEL = 0x07;

constexpr bool hidden_control(unsigned char c) { return (c < 0x20 && c != '\t' && c != '\n') || c == 0x7F; }

bool special(unsigned char c) { return hidden_control(c) || c >= 0x80; }

constexpr std::uint64_t ONES = 0x0101010101010101, HIGHS = 0x8080808080808080;

// The high bit of each byte of `eight` below 0x20, DEL or beyond ASCII (0x7F + 1 carries into
// the high bit); tab and line feed are flagged too, and passed over one by one.
std::uint64_t unusual(std::uint64_t eight) {
  const std::uint64_t low = (eight - ONES * 0x20) & ~eight & HIGHS;
  const std::uint64_t del_or_high = ((eight & ~HIGHS) + ONES) | eight;
  return (low | del_or_high) & HIGHS;
}

// Where the next byte that may not be shown as it is stands, from `i` on.
std::size_t next_special(std::string_view s, std::size_t i) {
  while (s.size() - i >= 8) {
    std::uint64_t eight;
    std::memcpy(&eight, s.data() + i, 8);
    if (unusual(eight) != 0) break;
    i += 8;
  }
  while (i < s.size() && !special(static_cast<unsigned char>(s[i]))) ++i;
  return i;
}

bool c1_at(std::string_view s, std::size_t i) {
  return static_cast<unsigned char>(s[i]) == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
         static_cast<unsigned char>(s[i + 1]) <= 0x9F;
}

bool intermediate(unsigned char c) { return c >= 0x20 && c <= 0x2F; }

using escape::CAN;
using escape::runs_inside;
using escape::SUB;

// Whether "ESC c" begins a string sequence (OSC, DCS, SOS, PM, APC).
bool string_start(char c) { return c == ']' || c == 'P' || c == 'X' || c == '^' || c == '_'; }

Open string_kind(char c) { return c == ']' ? Open::Osc : Open::String; }

// The byte after a sequence's intermediates ends it: taken with it when it is a final byte (from
// `first_final` to '~'), else left to be read for itself (a sequence broken off).
std::size_t end_at(unsigned char c, std::size_t i, unsigned char first_final, Open& open) {
  open = Open::Nothing;
  return c >= first_final && c <= 0x7E ? i + 1 : i;
}

// Past a string sequence's content from `i`: an OSC ends at BEL; any ends at ST, at CAN or SUB,
// and before an ESC, which begins a sequence of its own. Controls, line feeds among them, are
// part of it.
// The bytes that may end a string sequence's content: the 8-bit ST is found by its second byte,
// so that a content full of other C1 controls is passed over as fast as plain text.
constexpr std::array<bool, 256> STRING_STOPS = [] {
  std::array<bool, 256> stops{};
  for (const unsigned char c : {ESC, BEL, CAN, SUB, static_cast<unsigned char>(0x9C)}) stops[c] = true;
  return stops;
}();

std::size_t string_on(std::string_view s, std::size_t i, Open& open) {
  const std::size_t from = i;
  for (; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (!STRING_STOPS[c]) continue;
    if (c == ESC) {
      open = Open::Nothing;
      return i + 1 < s.size() && s[i + 1] == '\\' ? i + 2 : i;
    }
    if ((c == BEL && open == Open::Osc) || c == CAN || c == SUB) {
      open = Open::Nothing;
      return i + 1;
    }
    if (c == 0x9C && i > from && static_cast<unsigned char>(s[i - 1]) == 0xC2) {
      open = Open::Nothing;
      return i + 1;
    }
  }
  return i;
}

// The kinds read by a terminal that passes over bytes beyond ASCII inside an ESC form or a CSI,
// and back.
bool skipping(Open open) { return open >= Open::SkippingEscape && open <= Open::SkippingCsiIntermediates; }

Open skipping_kind(Open open) {
  constexpr auto SHIFT = static_cast<int>(Open::SkippingEscape) - static_cast<int>(Open::Escape);
  if (open >= Open::Escape && open <= Open::CsiIntermediates) return static_cast<Open>(static_cast<int>(open) + SHIFT);
  if (open == Open::String) return Open::StringToSt;
  return open;
}

Open plain_kind(Open open) {
  constexpr auto SHIFT = static_cast<int>(Open::SkippingEscape) - static_cast<int>(Open::Escape);
  return skipping(open) ? static_cast<Open>(static_cast<int>(open) - SHIFT) : open;
}

// Past a string sequence's content from `i` that only "ESC \\" ends.
std::size_t string_to_st(std::string_view s, std::size_t i, Open& open) {
  const std::size_t st = s.find("\x1b\\", i);
  if (st == std::string_view::npos) {
    if (i < s.size() && s.back() == '\x1b') open = Open::StringToStEsc;  // the text after may hold its "\\"
    return s.size();
  }
  open = Open::Nothing;
  return st + 2;
}

// Past the part of an escape sequence that `open` says is under way, from `i`: where it ends,
// `open` then Nothing, or the text's end with `open` still set. Read as a terminal's parser
// reads it (and base::escape, alike), so that what a terminal leaves out is left out here, and
// a sequence cut between two texts is read as the same sequence. The Skipping kinds pass over
// bytes beyond ASCII as another terminal does.
std::size_t read_on(std::string_view s, std::size_t i, Open& open) {
  if (open == Open::StringToStEsc) {
    if (i == s.size()) return i;
    open = Open::StringToSt;
    if (s[i] == '\\') {
      open = Open::Nothing;
      return i + 1;
    }
  }
  if (open == Open::StringToSt) return string_to_st(s, i, open);
  const bool skip = skipping(open);
  Open kind = plain_kind(open);
  auto done = [&](std::size_t at) {
    open = skip ? skipping_kind(kind) : kind;
    return at;
  };
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (kind == Open::Nothing) return done(i);
    if (kind == Open::String || kind == Open::Osc) {
      open = kind;
      return string_on(s, i, open);
    }
    if (c == CAN || c == SUB) {
      open = Open::Nothing;
      return i + 1;
    }
    if (runs_inside(c) || (skip && c >= 0x80)) {
      ++i;
      continue;
    }
    switch (kind) {
      case Open::Escape:
        if (c == '[') {
          kind = Open::CsiParameters;
        } else if (string_start(static_cast<char>(c))) {
          kind = string_kind(static_cast<char>(c));
          if (skip && kind == Open::String) {
            open = Open::StringToSt;
            return string_to_st(s, i + 1, open);
          }
        } else if (intermediate(c)) {
          kind = Open::EscapeIntermediates;
        } else {
          return done(end_at(c, i, 0x30, kind));
        }
        ++i;
        break;
      case Open::EscapeIntermediates:
        if (!intermediate(c)) return done(end_at(c, i, 0x30, kind));
        ++i;
        break;
      case Open::CsiParameters:
        if (c >= 0x30 && c <= 0x3F) {
          ++i;
        } else {
          kind = Open::CsiIntermediates;
        }
        break;
      default:
        // After an intermediate a parameter byte is taken too: the terminal ignores the
        // sequence up to its final byte.
        if (c < 0x20 || c > 0x3F) return done(end_at(c, i, 0x40, kind));
        ++i;
        break;
    }
  }
  return done(i);
}

// The sequence a C1 control at `i` begins.
constexpr Open c1_sequence(unsigned char second) {
  switch (second) {
    case 0x9B: return Open::CsiParameters;
    case 0x9D: return Open::Osc;
    case 0x90: case 0x98: case 0x9E: case 0x9F: return Open::String;
    default: return Open::Nothing;
  }
}

// The length of an unseen code point at `i` (beyond ASCII), or 0; whether it is U+FFFD.
std::size_t unseen_at(std::string_view s, std::size_t i, bool* replacement = nullptr) {
  std::size_t next = i;
  const std::optional<char32_t> cp = text::next_code_point(s, next);
  // A byte that is no text is shown as U+FFFD, which is unseen.
  if (replacement != nullptr) *replacement = !cp || *cp == 0xFFFD;
  return !cp || unicode::is_unseen(*cp) ? next - i : 0;
}

// Builds a view run by run: bytes copied from the text, and a new run wherever some were set
// aside. The view's memory is kept from one text to the next.
class Builder {
 public:
  Builder(std::string_view text, View& view) : text_(text), view_(view) {
    view_.text.clear();
    view_.runs.clear();
    view_.runs.push_back({0, 0});
    view_.readings_differ = false;
  }
  void keep(std::size_t from, std::size_t to) {
    if (to == from) return;
    if (from != next_) {
      if (view_.runs.back().shown == view_.text.size()) view_.runs.pop_back();
      view_.runs.push_back({view_.text.size(), from});
    }
    view_.text.append(text_, from, to - from);
    next_ = to;
  }

 private:
  std::string_view text_;
  View& view_;
  std::size_t next_ = 0;  // where the text goes on as it is
};

}  // namespace

bool shows_as_is(std::string_view text) {
  const std::size_t first = next_special(text, 0);
  return first == text.size() || unicode::all_seen(text.substr(first));
}

std::size_t View::at(std::size_t k) const {
  const auto run = std::upper_bound(runs.begin(), runs.end(), k, [](std::size_t x, const Run& r) { return x < r.shown; });
  const Run& r = *std::prev(run);
  return r.at + (k - r.shown);
}

void screen_view(std::string_view text, Open& open, View& view) {
  Builder b(text, view);
  bool differ = open != Open::Nothing;
  std::size_t i = read_on(text, 0, open);
  while (i < text.size()) {
    const std::size_t stop = next_special(text, i);
    b.keep(i, stop);
    i = stop;
    if (i == text.size()) break;
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == ESC && i + 1 < text.size() && text[i + 1] == '[') {
      // A colour change, parameters and a final byte, read as read_on reads it, without its
      // turns.
      std::size_t end = i + 2;
      while (end < text.size() && text[end] >= 0x30 && text[end] <= 0x3F) ++end;
      if (end < text.size() && text[end] >= 0x40 && text[end] <= 0x7E) {
        i = end + 1;
        continue;
      }
    }
    if (c == ESC) {
      differ = differ || i + 1 == text.size() || text[i + 1] != '[';
      open = Open::Escape;
      i = read_on(text, i + 1, open);
      // Broken off by a byte beyond ASCII, which another terminal passes over.
      differ = differ || (open == Open::Nothing && i < text.size() && static_cast<unsigned char>(text[i]) >= 0x80);
    } else if (c1_at(text, i)) {
      differ = true;
      open = c1_sequence(static_cast<unsigned char>(text[i + 1]));
      i = read_on(text, i + 2, open);
    } else if (c < 0x80) {
      ++i;  // a control shown as nothing
    } else if (bool replacement = false; const std::size_t n = unseen_at(text, i, &replacement)) {
      differ = differ || replacement;
      i += n;
    } else {
      std::size_t next = i;
      text::next_code_point(text, next);
      b.keep(i, next);
      i = next;
    }
  }
  view.readings_differ = differ || open != Open::Nothing;
}

Part Parts::at(std::size_t i) {
  const auto c = static_cast<unsigned char>(text_[i]);
  const std::size_t size = text_.size();
  if (c < 0x80) {
    if (!hidden_control(c)) return {i + 1, true, i + 1, Open::Nothing, false, i + 1};
    if (c != ESC) return {i + 1, false, i + 1, Open::Nothing, false, i + 1};
    Open open = Open::Escape, first = Open::Escape;
    std::size_t end, body = i + 1;
    if (i + 1 < size && text_[i + 1] == '[') {
      open = first = Open::CsiParameters;
      body = i + 2;
      end = read_on(text_, body, open);
      if (open == Open::Nothing && (end == size || static_cast<unsigned char>(text_[end]) < 0x80)) return {end, false, end, open, false, end};
    } else if (i + 1 < size && string_start(text_[i + 1])) {
      open = first = string_kind(text_[i + 1]);
      body = i + 2;
      end = string_end(body, open);
    } else {
      end = read_on(text_, body, open);
    }
    Part part{i + 1, false, end, open};
    other_reading(part, body, first);
    return part;
  }
  if (c1_at(text_, i)) {
    Open open = c1_sequence(static_cast<unsigned char>(text_[i + 1]));
    std::size_t end = i + 2;
    const Open first = open;
    if (open == Open::String || open == Open::Osc) {
      end = string_end(i + 2, open);
    } else if (open != Open::Nothing) {
      end = read_on(text_, i + 2, open);
    }
    Part part{i + 2, false, end, open, false, end, open};
    // A DCS, SOS, PM or APC another terminal ends at "ESC \\" alone, begun in either form.
    if (first == Open::String) other_reading(part, i + 2, first);
    return part;
  }
  if (bool replacement = false; const std::size_t n = unseen_at(text_, i, &replacement)) {
    return {i + n, false, i + n, Open::Nothing, replacement, i + n};
  }
  std::size_t next = i;
  text::next_code_point(text_, next);
  return {next, true, next, Open::Nothing, false, next};
}

// The other terminal's reading of the ESC sequence whose body starts at `body`, begun as
// `first`: it differs only where the first reading breaks off at a byte beyond ASCII, or ends a
// string sequence other than at "ESC \\".
void Parts::other_reading(Part& part, std::size_t body, Open first) {
  part.other_end = part.whole_end;
  part.other_open = skipping_kind(part.open);
  const std::size_t end = part.whole_end;
  if (first == Open::Osc) return;
  if (first == Open::String) {
    if (part.open != Open::Nothing || (end >= 2 && text_.substr(end - 2, 2) == "\x1b\\")) return;
    const std::size_t st = st_after(body);
    part.other_open = st != std::string_view::npos ? Open::Nothing : text_.back() == '\x1b' && text_.size() > body ? Open::StringToStEsc : Open::StringToSt;
    part.other_end = st == std::string_view::npos ? text_.size() : st + 2;
    return;
  }
  // An ESC form whose controls lead into a string sequence's start differs past that start too.
  if (first != Open::Escape && (part.open != Open::Nothing || end == text_.size() || static_cast<unsigned char>(text_[end]) < 0x80)) return;
  part.other_open = skipping_kind(first);
  part.other_end = read_on(text_, body, part.other_open);
}

// The first "ESC \\" at or after `at`, or npos: places asked for only grow.
std::size_t Parts::st_after(std::size_t at) {
  if (!st_read_ || (st_ != std::string_view::npos && st_ < at)) {
    st_ = text_.find("\x1b\\", at);
    st_read_ = true;
  }
  return st_;
}

std::size_t Parts::plain_end(std::size_t at) const { return next_special(text_, at); }

namespace {

// The controls that begin no sequence: an ASCII one by its byte, a C1 one by its second byte.
constexpr std::array<bool, 256> INERT_ASCII = [] {
  std::array<bool, 256> inert{};
  for (unsigned c = 0; c < 0x80; ++c) inert[c] = hidden_control(static_cast<unsigned char>(c)) && c != ESC;
  return inert;
}();
constexpr std::array<bool, 256> INERT_C1 = [] {
  std::array<bool, 256> inert{};
  for (unsigned c = 0x80; c < 0xA0; ++c) inert[c] = c1_sequence(static_cast<unsigned char>(c)) == Open::Nothing;
  return inert;
}();

}  // namespace

std::size_t Parts::inert_end(std::size_t at) const {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text_.data());
  const std::size_t size = text_.size();
  while (at < size) {
    if (INERT_ASCII[bytes[at]]) {
      ++at;
    } else if (bytes[at] == 0xC2 && at + 1 < size && INERT_C1[bytes[at + 1]]) {
      at += 2;
    } else {
      break;
    }
  }
  return at;
}

std::size_t Parts::go_on(std::size_t at, Open& open) const { return read_on(text_, at, open); }

// A string sequence's content, of the kind `open` says, ends at the first end after it: each
// string that starts inside the content read last ends where it does (an OSC at a BEL in it), which
// a text of nested starts would otherwise read again for every one of them.
std::size_t Parts::string_end(std::size_t at, Open& open) {
  if (!string_read_ || at < string_from_ || at + 2 > string_to_) {
    string_open_ = Open::String;
    string_to_ = read_on(text_, at, string_open_);
    string_from_ = at;
    string_read_ = true;
    bel_ = bel_after(at);
  }
  if (open == Open::Osc) {
    if (bel_ != std::string_view::npos && bel_ < at) bel_ = bel_after(at);
    if (bel_ != std::string_view::npos) {
      open = Open::Nothing;
      return bel_ + 1;
    }
    if (string_open_ == Open::Nothing) open = Open::Nothing;
    return string_to_;
  }
  open = string_open_;
  return string_to_;
}

// The first BEL in the content read last from `at`, or npos: what ends it holds none.
std::size_t Parts::bel_after(std::size_t at) const {
  const std::size_t bel = text_.substr(at, string_to_ - at).find(static_cast<char>(BEL));
  return bel == std::string_view::npos ? bel : at + bel;
}

}  // namespace base::shown
