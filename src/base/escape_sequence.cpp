#include "base/escape_sequence.h"

namespace base::escape {
namespace {

constexpr unsigned char ESC = 0x1B;

unsigned char byte(std::string_view s, std::size_t i) { return static_cast<unsigned char>(s[i]); }

bool is_sgr_param(unsigned char c) { return (c >= '0' && c <= '9') || c == ';' || c == ':'; }

// OSC, DCS, SOS, PM and APC run to BEL (OSC only, but accepted for all), ESC \ or U+009C.
Sequence string_at(std::string_view s, std::size_t body) {
  for (std::size_t i = body; i < s.size(); ++i) {
    const unsigned char c = byte(s, i);
    if (c == 0x07) return {i + 1, false};
    if (c == ESC && i + 1 < s.size() && s[i + 1] == '\\') return {i + 2, false};
    if (c == 0xC2 && i + 1 < s.size() && byte(s, i + 1) == 0x9C) return {i + 2, false};
  }
  return {s.size(), false};
}

Sequence escape_at(std::string_view s, std::size_t i) {
  if (i + 1 >= s.size()) return {s.size(), false};
  switch (s[i + 1]) {
    case '[': return csi_at(s, i + 2);
    case ']': case 'P': case 'X': case '^': case '_': return string_at(s, i + 2);
    default: break;
  }
  std::size_t j = i + 1;
  while (j < s.size() && byte(s, j) >= 0x20 && byte(s, j) <= 0x2F) ++j;
  if (j < s.size() && byte(s, j) >= 0x30 && byte(s, j) <= 0x7E) return {j + 1, false};
  return {j, false};
}

}  // namespace

bool c1_at(std::string_view text, std::size_t at) {
  return byte(text, at) == 0xC2 && at + 1 < text.size() && byte(text, at + 1) >= 0x80 && byte(text, at + 1) <= 0x9F;
}

Sequence csi_at(std::string_view s, std::size_t body) {
  std::size_t i = body;
  bool params_ok = true;
  while (i < s.size() && byte(s, i) >= 0x30 && byte(s, i) <= 0x3F) {
    params_ok = params_ok && is_sgr_param(byte(s, i));
    ++i;
  }
  bool intermediates = false;
  while (i < s.size() && byte(s, i) >= 0x20 && byte(s, i) <= 0x2F) {
    intermediates = true;
    ++i;
  }
  if (i < s.size() && byte(s, i) >= 0x40 && byte(s, i) <= 0x7E) {
    return {i + 1, s[i] == 'm' && params_ok && !intermediates};
  }
  return {i, false};  // broken off: drop what was read, keep the byte that broke it
}

Sequence sequence_at(std::string_view s, std::size_t at) {
  if (byte(s, at) == ESC) return escape_at(s, at);
  switch (byte(s, at + 1)) {
    case 0x9B: return csi_at(s, at + 2);
    case 0x9D: case 0x90: case 0x98: case 0x9E: case 0x9F: return string_at(s, at + 2);
    default: return {at + 2, false};
  }
}

}  // namespace base::escape
