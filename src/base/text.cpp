/*
 * Checks, decodes and rebuilds UTF-8 held in byte strings, and trims, splits and parses text on
 * top of that. next_code_point is the strict decoder: it moves the caller's offset past what it
 * read, by one byte on ill-formed input, so the loops built on it come to an end. The checks take
 * stretches of ASCII in eight-byte steps first and leave what those cannot judge to it.
 * White-space trimming comes before word splitting and number parsing, and an ill-formed byte
 * counts there as text, not as space. Nothing here keeps state between calls.
 */
#include "base/text.h"

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <cmath>
#include <cstdio>
#include <limits>

#include "base/error.h"

namespace base::text {

namespace {

}  // namespace

// `i` must be below s.size(), as the first byte is read without a check. A failure skips one byte
// and not the length the lead promised: C3 41 fails at C3 and the next call still yields the "A".
std::optional<char32_t> next_code_point(std::string_view s, size_t& i) {
  auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int len = 0;
  char32_t cp = 0;
  // Bounds for the second byte alone, narrowed below for four leads: under A0 after E0 and under
  // 90 after F0 would be overlong, over 9F after ED a surrogate, over 8F after F4 beyond U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    ++i;
    return std::nullopt;
  }
  // Has to come before the loop, which reads s[i + k] without looking at the size.
  if (i + len > s.size()) {
    ++i;
    return std::nullopt;
  }
  for (int k = 1; k < len; ++k) {
    auto b = static_cast<unsigned char>(s[i + k]);
    unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    if (b < l || b > h) {
      ++i;
      return std::nullopt;
    }
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 over 0x82 to 0x20AC.
    cp = (cp << 6) | (b & 0x3F);
  }
  i += len;
  return cp;
}

namespace {

// Steps over ASCII eight bytes at a time: files and answers are mostly ASCII.
size_t skip_ascii(std::string_view s, size_t i) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
  while (i + 8 <= s.size()) {
    std::uint64_t word;
    // Copied, as the offset need not be aligned for a 64-bit read.
    std::memcpy(&word, s.data() + i, 8);
    // One high bit anywhere in the word ends the steps, so the returned offset may still stand on
    // ASCII; callers go on from there by themselves.
    if (word & kHighBits) break;
    i += 8;
  }
  return i;
}

// Steps over four two-byte characters at a time (leads C2 to DF, each with its continuation
// byte): a log line full of C1 controls or of most letters beyond ASCII.
size_t two_bytes_after(std::string_view s, size_t i) {
  if constexpr (std::endian::native == std::endian::little) {
    // In a little-endian word the lowest byte is s[i], so the leads sit in the low byte of each
    // pair. The two masks ask for 110xxxxx followed by 10xxxxxx, four times over.
    constexpr std::uint64_t kShape = 0xC0E0C0E0C0E0C0E0ull, kPairs = 0x80C080C080C080C0ull;
    // Adding 7E carries into bit 7 only when one of the lead's bits 1 to 4 is set: C2 gives 02 +
    // 7E = 80, while C1 gives 00 + 7E = 7E and ends the steps.
    constexpr std::uint64_t kLeadBits = 0x001E001E001E001Eull, kLeadCarry = 0x007E007E007E007Eull,
                            kLeadHigh = 0x0080008000800080ull;
    while (i + 8 <= s.size()) {
      std::uint64_t word;
      std::memcpy(&word, s.data() + i, 8);
      // C0 and C1 as leads are overlong: a lead's bits 1 to 4 hold something.
      if ((word & kShape) != kPairs || (((word & kLeadBits) + kLeadCarry) & kLeadHigh) != kLeadHigh) break;
      i += 8;
    }
  }
  // On a big-endian machine `i` comes back as it was, and valid_utf8 goes on pair by pair.
  return i;
}

}  // namespace

bool valid_utf8(std::string_view bytes) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  // `at` must be below n; the continuation byte is read only once it is known to exist.
  auto two_bytes = [&](size_t at) { return s[at] >= 0xC2 && s[at] <= 0xDF && at + 1 < n && (s[at + 1] & 0xC0) == 0x80; };
  size_t i = 0;
  while ((i = skip_ascii(bytes, i)) < n) {
    // ASCII after what ended the eight-byte steps, and two bytes (a C1 control, most letters
    // beyond ASCII), are read here, a run of the latter in one go: a log full of them is judged
    // as fast as a plain one.
    if (s[i] < 0x80) {
      ++i;
    } else if (two_bytes(i)) {
      // Each round judges one pair alone, then tries four at a time behind it, so the run also
      // goes on through a tail shorter than eight bytes.
      for (i += 2; i < n && two_bytes(i);) i = two_bytes_after(bytes, i + 2);
    } else if (!next_code_point(bytes, i)) {
      return false;
    }
  }
  return true;
}

void require_utf8(std::string_view bytes) {
  size_t i = 0;
  while ((i = skip_ascii(bytes, i)) < bytes.size()) {
    // Kept because the decoder moves `i` even when it fails: for "ab" followed by FF the message
    // names byte 0xff in position 2.
    size_t at = i;
    if (!next_code_point(bytes, i)) {
      char buf[96];
      std::snprintf(buf, sizeof buf, "'utf-8' codec can't decode byte 0x%02x in position %zu",
                    static_cast<unsigned char>(bytes[at]), at);
      throw UnicodeDecodeError(buf);
    }
  }
}

// The length is chosen by size alone, with no check for surrogates or values above U+10FFFF, so
// callers pass only valid code points.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

void make_valid_utf8(std::string& text) {
  if (!valid_utf8(text)) text = to_valid_utf8(text);
}

std::string to_valid_utf8(std::string_view bytes) {
  if (valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  size_t i = 0;
  while (i < bytes.size()) {
    size_t at = i;
    if (next_code_point(bytes, i)) {
      out.append(bytes.substr(at, i - at));
    } else {
      // Written once for each byte skipped, not once for a broken sequence: E2 82 before an "x"
      // becomes two U+FFFD.
      append_utf8(out, U'\uFFFD');
    }
  }
  return out;
}

// Backslashes already in the text pass through unchanged, so the result is for showing and cannot
// be turned back into the bytes with certainty.
std::string escape_ill_formed(std::string_view bytes) {
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    size_t at = i;
    if (next_code_point(bytes, i)) {
      out.append(bytes.substr(at, i - at));
      continue;
    }
    for (; at < i; ++at) {
      const auto b = static_cast<unsigned char>(bytes[at]);
      out.append("\\x").push_back(HEX[b >> 4]);
      out.push_back(HEX[b & 0xF]);
    }
  }
  return out;
}

std::u32string decode(std::string_view utf8) {
  std::u32string out;
  // A code point takes at least one byte, so the byte count is an upper bound.
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) out += next_code_point(utf8, i).value_or(U'\uFFFD');
  return out;
}

std::string encode(std::u32string_view cps) {
  std::string out;
  out.reserve(cps.size());
  for (char32_t cp : cps) append_utf8(out, cp);
  return out;
}

// Counts the bytes that are not continuation bytes, without decoding. On ill-formed input this can
// differ from decode: a stray continuation byte adds nothing here but becomes one U+FFFD there.
size_t length(std::string_view utf8) {
  size_t n = 0;
  for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
  return n;
}

bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 ||
         c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
         c == 0x202F || c == 0x205F || c == 0x3000;
}

namespace {

// Byte offset of the first non-space code point, scanning forward.
size_t skip_space_forward(std::string_view s, size_t i) {
  while (i < s.size()) {
    size_t at = i;
    auto cp = next_code_point(s, i);
    if (!cp || !is_space(*cp)) return at;
  }
  return i;
}

// Byte offset just past the last non-space code point.
size_t skip_space_backward(std::string_view s, size_t begin) {
  // Reads forward all the same, as the decoder knows no other direction: `end` moves behind each
  // non-space code point and so rests behind the last one, or at `begin` when there is none.
  size_t end = begin, i = begin;
  while (i < s.size()) {
    auto cp = next_code_point(s, i);
    if (!cp || !is_space(*cp)) end = i;
  }
  return end;
}

}  // namespace

std::string strip(std::string_view s) {
  size_t b = skip_space_forward(s, 0);
  return std::string(s.substr(b, skip_space_backward(s, b) - b));
}

std::size_t first_non_space(std::string_view s) { return skip_space_forward(s, 0); }

std::string lstrip(std::string_view s) { return std::string(s.substr(skip_space_forward(s, 0))); }

std::string rstrip(std::string_view s) { return std::string(s.substr(0, skip_space_backward(s, 0))); }

std::vector<std::string> split_whitespace(std::string_view s) {
  std::vector<std::string> out;
  size_t i = 0;
  while (true) {
    i = skip_space_forward(s, i);
    if (i >= s.size()) break;
    size_t start = i, end = i;
    while (i < s.size()) {
      size_t at = i;
      auto cp = next_code_point(s, i);
      if (cp && is_space(*cp)) {
        end = at;
        // Back onto the space, so that the skip at the top of the outer loop takes the whole run
        // at once.
        i = at;
        break;
      }
      end = i;
    }
    out.emplace_back(s.substr(start, end - start));
  }
  return out;
}

std::vector<std::string> splitlines(std::string_view s, bool keepends) {
  std::vector<std::string> out;
  size_t start = 0, i = 0;
  while (i < s.size()) {
    size_t at = i;
    auto cp = next_code_point(s, i);
    size_t brk_len = 0;
    if (cp) {
      char32_t c = *cp;
      // `i` is already behind the CR here. Taking the LF along makes the pair one break; otherwise
      // it would add an empty line.
      if (c == '\r' && i < s.size() && s[i] == '\n') {
        ++i;
        brk_len = 2;
      } else if (c == '\n' || c == '\r' || c == 0x0B || c == 0x0C || c == 0x1C || c == 0x1D ||
                 c == 0x1E || c == 0x85 || c == 0x2028 || c == 0x2029) {
        brk_len = i - at;
      }
    }
    if (brk_len) {
      // The break reaches from `at` to `i`, so keepends only chooses where to cut.
      out.emplace_back(s.substr(start, (keepends ? i : at) - start));
      start = i;
    }
  }
  // A break at the very end starts no further line: "a\nb\n" gives two lines, while "a\n\nb" gives
  // three with an empty one in the middle.
  if (start < s.size()) out.emplace_back(s.substr(start));
  return out;
}

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string upper_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

bool ends_with(std::string_view s, std::string_view x) {
  // The size is compared first, as the unsigned subtraction would wrap for a text shorter than
  // `x`.
  return s.size() >= x.size() && s.substr(s.size() - x.size()) == x;
}

std::vector<std::string> split(std::string_view s, std::string_view sep) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t at = s.find(sep, start);
    // An empty `sep` would be found at `start` again and again without moving it, so the text then
    // comes back whole. "a,,b" split on "," gives "a", "" and "b".
    if (at == std::string_view::npos || sep.empty()) {
      out.emplace_back(s.substr(start));
      return out;
    }
    out.emplace_back(s.substr(start, at - start));
    start = at + sep.size();
  }
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

std::string replace_all(std::string_view s, std::string_view from, std::string_view to) {
  std::string out;
  size_t start = 0;
  while (true) {
    size_t at = s.find(from, start);
    if (at == std::string_view::npos || from.empty()) break;
    out.append(s.substr(start, at - start)).append(to);
    // Goes on behind the match in `s`, so what `to` put in is not searched again: "aa" to "a"
    // turns "aaa" into "aa".
    start = at + from.size();
  }
  out.append(s.substr(start));
  return out;
}

std::optional<long long> parse_int(std::string_view raw) {
  std::string s = strip(raw);
  if (s.empty()) return std::nullopt;
  size_t i = 0;
  bool neg = false;
  if (s[0] == '+' || s[0] == '-') {
    neg = s[0] == '-';
    i = 1;
  }
  std::string digits;
  bool last_underscore = true;  // no leading underscore
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c == '_') {
      // "1_000" passes; "1__0" ends here, and "10_" at the check after the loop.
      if (last_underscore) return std::nullopt;
      last_underscore = true;
    } else if (c >= '0' && c <= '9') {
      digits += c;
      last_underscore = false;
    } else {
      return std::nullopt;
    }
  }
  if (digits.empty() || last_underscore) return std::nullopt;
  // Read as an unsigned magnitude, because that of the lowest long long is one more than the
  // highest long long.
  unsigned long long v = 0;
  auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (ec != std::errc() || p != digits.data() + digits.size()) return std::nullopt;
  if (neg) {
    if (v > static_cast<unsigned long long>(std::numeric_limits<long long>::max()) + 1) return std::nullopt;
    // Subtracted while still unsigned, where wrapping is defined: a `v` of 2^63 stays 2^63 and the
    // cast makes it the lowest long long. Negating after the cast would overflow.
    return static_cast<long long>(0 - v);
  }
  if (v > static_cast<unsigned long long>(std::numeric_limits<long long>::max())) return std::nullopt;
  return static_cast<long long>(v);
}

std::optional<double> parse_float(std::string_view raw) {
  std::string s = strip(raw);
  if (s.empty()) return std::nullopt;
  std::string body = s;
  bool neg = false;
  if (body[0] == '+' || body[0] == '-') {
    neg = body[0] == '-';
    body = body.substr(1);
  }
  std::string low = lower_ascii(body);
  if (low == "inf" || low == "infinity") return neg ? -INFINITY : INFINITY;
  if (low == "nan") return std::nan("");
  // Underscores are allowed between digits, as in Python.
  std::string clean;
  for (size_t i = 0; i < body.size(); ++i) {
    if (body[i] == '_') {
      // The range tests come first so that both neighbours lie inside `body`. "1_000.5" is read as
      // 1000.5, "1_.5" is refused.
      bool ok = i > 0 && i + 1 < body.size() && isdigit(static_cast<unsigned char>(body[i - 1])) &&
                isdigit(static_cast<unsigned char>(body[i + 1]));
      if (!ok) return std::nullopt;
      continue;
    }
    clean += body[i];
  }
  // from_chars would also take spellings such as "nan(1)"; this filter turns them away.
  if (clean.empty() || clean.find_first_not_of("0123456789.eE+-") != std::string::npos) return std::nullopt;
  double v = 0;
  auto [p, ec] = std::from_chars(clean.data(), clean.data() + clean.size(), v);
  if (p != clean.data() + clean.size() || (ec != std::errc() && ec != std::errc::result_out_of_range))
    return std::nullopt;
  return neg ? -v : v;
}

std::string fixed(double value, int decimals) {
  // The largest double has 309 digits before the point, so with a sign and the point 89 decimals
  // still fit. When the result does not fit, std::to_string is used, which knows nothing of
  // `decimals`.
  char buf[400];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  if (ec != std::errc()) return std::to_string(value);
  return std::string(buf, p);
}

std::string fnv1a_hex(std::string_view text) {
  std::uint64_t h = 14695981039346656037ull;
  for (unsigned char c : text) {
    h ^= c;
    // The product is meant to wrap modulo 2^64. Swapping this with the xor, or changing a
    // constant, would change the names given to texts.
    h *= 1099511628211ull;
  }
  char out[17];
  std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(h));
  return out;
}

}  // namespace base::text
