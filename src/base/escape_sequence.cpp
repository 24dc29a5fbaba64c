#include "base/escape_sequence.h"

namespace base::escape {
namespace {

constexpr unsigned char ESC = 0x1B;

unsigned char byte(std::string_view s, std::size_t i) { return static_cast<unsigned char>(s[i]); }

bool is_sgr_param(unsigned char c) { return (c >= '0' && c <= '9') || c == ';' || c == ':'; }

// A string sequence's content: an OSC ends at BEL; any ends at ST, at CAN or SUB, and before an
// ESC, which begins a sequence of its own. Line feeds and other controls are part of it.
Sequence string_at(std::string_view s, std::size_t body, bool osc) {
  for (std::size_t i = body; i < s.size(); ++i) {
    const unsigned char c = byte(s, i);
    if (c == ESC) return {i + 1 < s.size() && s[i + 1] == '\\' ? i + 2 : i, false, true};
    if ((c == 0x07 && osc) || c == CAN || c == SUB) return {i + 1, false, true};
    if (c == 0xC2 && i + 1 < s.size() && byte(s, i + 1) == 0x9C) return {i + 2, false, true};
  }
  return {s.size(), false, true};
}

// Past the controls a terminal runs inside a sequence, from `i`.
std::size_t past_controls(std::string_view s, std::size_t i) {
  while (i < s.size() && runs_inside(byte(s, i))) ++i;
  return i;
}

Sequence escape_at(std::string_view s, std::size_t i) {
  std::size_t j = past_controls(s, i + 1);
  if (j >= s.size()) return {s.size(), false};
  switch (s[j]) {
    case '[': {
      // A colour change only as "ESC [", nothing between: what cleans text keeps it as it stands.
      Sequence csi = csi_at(s, j + 1);
      csi.sgr = csi.sgr && j == i + 1;
      return csi;
    }
    case ']': return string_at(s, j + 1, true);
    case 'P': case 'X': case '^': case '_': return string_at(s, j + 1, false);
    default: break;
  }
  for (; j < s.size(); j = past_controls(s, j + 1)) {
    if (byte(s, j) < 0x20 || byte(s, j) > 0x2F) break;
  }
  if (j < s.size() && (byte(s, j) == CAN || byte(s, j) == SUB)) return {j + 1, false};
  if (j < s.size() && byte(s, j) >= 0x30 && byte(s, j) <= 0x7E) return {j + 1, false};
  return {j, false};
}

}  // namespace

bool c1_at(std::string_view text, std::size_t at) {
  return byte(text, at) == 0xC2 && at + 1 < text.size() && byte(text, at + 1) >= 0x80 && byte(text, at + 1) <= 0x9F;
}

Sequence csi_at(std::string_view s, std::size_t body) {
  // Controls inside run on a terminal without ending it; a parameter byte after an intermediate
  // makes the terminal ignore the sequence up to its final byte. Either makes it no colour change.
  bool plain = true, intermediates = false;
  std::size_t i = body;
  for (; i < s.size(); ++i) {
    const unsigned char c = byte(s, i);
    if (runs_inside(c)) {
      plain = false;
    } else if (c >= 0x30 && c <= 0x3F) {
      plain = plain && !intermediates && is_sgr_param(c);
    } else if (c >= 0x20 && c <= 0x2F) {
      intermediates = true;
    } else {
      break;
    }
  }
  if (i < s.size() && (byte(s, i) == CAN || byte(s, i) == SUB)) return {i + 1, false};
  if (i < s.size() && byte(s, i) >= 0x40 && byte(s, i) <= 0x7E) return {i + 1, s[i] == 'm' && plain && !intermediates};
  return {i, false};  // broken off: drop what was read, keep the byte that broke it
}

Sequence sequence_at(std::string_view s, std::size_t at) {
  if (byte(s, at) == ESC) return escape_at(s, at);
  switch (byte(s, at + 1)) {
    case 0x9B: return csi_at(s, at + 2);
    case 0x9D: return string_at(s, at + 2, true);
    case 0x90: case 0x98: case 0x9E: case 0x9F: return string_at(s, at + 2, false);
    default: return {at + 2, false};
  }
}

}  // namespace base::escape
