#include "base/shown_view.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <optional>

#include "base/escape_sequence.h"
#include "base/text.h"
#include "base/unicode.h"

namespace base::shown {
namespace {

bool hidden_control(unsigned char c) { return (c < 0x20 && c != '\t' && c != '\n') || c == 0x7F; }

constexpr std::uint64_t ONES = 0x0101010101010101, HIGHS = 0x8080808080808080;

// The high bit of each byte of `eight` below 0x20, DEL or beyond ASCII (0x7F + 1 carries into
// the high bit).
std::uint64_t unusual(std::uint64_t eight) {
  const std::uint64_t low = (eight - ONES * 0x20) & ~eight & HIGHS;
  const std::uint64_t del_or_high = ((eight & ~HIGHS) + ONES) | eight;
  return (low | del_or_high) & HIGHS;
}

// The high bit of each zero byte of `x`, and of no other.
std::uint64_t zeros(std::uint64_t x) {
  constexpr std::uint64_t LOWS = ~HIGHS;
  return ~(((x & LOWS) + LOWS) | x | LOWS);
}

std::optional<unsigned> hex4(std::string_view s, std::size_t at) {
  if (s.size() - at < 4) return std::nullopt;
  unsigned value = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const char c = s[i];
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (digit < 0) return std::nullopt;
    value = value << 4 | static_cast<unsigned>(digit);
  }
  return value;
}

}  // namespace

bool may_hide(std::string_view text) {
  // Eight bytes at a time: most texts are plain ASCII, looked at whole.
  std::size_t i = 0;
  for (; text.size() - i >= 8; i += 8) {
    std::uint64_t eight;
    std::memcpy(&eight, text.data() + i, 8);
    if (unusual(eight) == 0) continue;
    for (std::size_t k = i; k < i + 8; ++k) {
      const auto c = static_cast<unsigned char>(text[k]);
      if (hidden_control(c) || c >= 0x80) return true;
    }
  }
  for (; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (hidden_control(c) || c >= 0x80) return true;
  }
  return false;
}

View view_of(std::string_view text) {
  View view;
  view.text.reserve(text.size());
  view.at.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == 0x1B || escape::c1_at(text, i)) {
      i = escape::sequence_at(text, i).end;
      continue;
    }
    if (hidden_control(c)) {
      ++i;
      continue;
    }
    std::size_t next = i;
    if (c >= 0x80) {
      const std::optional<char32_t> cp = text::next_code_point(text, next);
      if (cp && unicode::is_format(*cp)) {
        i = next;
        continue;
      }
    } else {
      ++next;
    }
    for (; i < next; ++i) {
      view.text.push_back(text[i]);
      view.at.push_back(i);
      view.end.push_back(i + 1);
    }
  }
  return view;
}

bool json_may_hide(std::string_view inside) {
  std::size_t i = 0;
  while (i < inside.size()) {
    // Eight bytes at a time while none is unusual or a backslash: a log's texts are mostly so.
    if (inside.size() - i >= 8) {
      std::uint64_t eight;
      std::memcpy(&eight, inside.data() + i, 8);
      if ((unusual(eight) | zeros(eight ^ (ONES * '\\'))) == 0) {
        i += 8;
        continue;
      }
    }
    const auto c = static_cast<unsigned char>(inside[i]);
    if (hidden_control(c) || c >= 0x80) return true;
    if (c != '\\') {
      ++i;
      continue;
    }
    if (i + 1 == inside.size()) return true;  // cut off: what it stands for is not known yet
    switch (inside[i + 1]) {
      case 'n': case 't': case '"': case '\\': case '/': i += 2; break;
      default: return true;
    }
  }
  return false;
}

View json_view_of(std::string_view inside) {
  // The text the string stands for, each byte with the escape it comes from.
  std::string read;
  std::vector<std::size_t> from, to;
  read.reserve(inside.size());
  from.reserve(inside.size());
  to.reserve(inside.size());
  auto put = [&](std::string_view bytes, std::size_t start, std::size_t end) {
    read.append(bytes);
    from.insert(from.end(), bytes.size(), start);
    to.insert(to.end(), bytes.size(), end);
  };
  for (std::size_t i = 0; i < inside.size();) {
    if (inside[i] != '\\') {
      put(inside.substr(i, 1), i, i + 1);
      ++i;
      continue;
    }
    if (i + 1 == inside.size()) break;
    char simple = 0;
    switch (inside[i + 1]) {
      case '"': simple = '"'; break;
      case '\\': simple = '\\'; break;
      case '/': simple = '/'; break;
      case 'b': simple = '\b'; break;
      case 'f': simple = '\f'; break;
      case 'n': simple = '\n'; break;
      case 'r': simple = '\r'; break;
      case 't': simple = '\t'; break;
      case 'u': break;
      default:
        put(inside.substr(i, 1), i, i + 1);
        ++i;
        continue;
    }
    if (simple != 0) {
      put(std::string_view(&simple, 1), i, i + 2);
      i += 2;
      continue;
    }
    if (inside.size() - i < 6) {
      // Cut off in its digits, or no escape: which, the text after it would tell.
      if (std::all_of(inside.begin() + static_cast<std::ptrdiff_t>(i) + 2, inside.end(),
                      [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; })) {
        break;
      }
      put(inside.substr(i, 1), i, i + 1);
      ++i;
      continue;
    }
    const std::optional<unsigned> unit = hex4(inside, i + 2);
    if (!unit) {
      put(inside.substr(i, 1), i, i + 1);
      ++i;
      continue;
    }
    std::size_t end = i + 6;
    char32_t cp = *unit;
    if (*unit >= 0xD800 && *unit < 0xDC00 && end + 6 <= inside.size() && inside[end] == '\\' && inside[end + 1] == 'u') {
      if (const std::optional<unsigned> low = hex4(inside, end + 2); low && *low >= 0xDC00 && *low < 0xE000) {
        cp = 0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00);
        end += 6;
      }
    }
    if (cp >= 0xD800 && cp < 0xE000) cp = 0xFFFD;  // a surrogate alone
    std::string bytes;
    text::append_utf8(bytes, cp);
    put(bytes, i, end);
    i = end;
  }
  View shown = view_of(read);
  for (std::size_t k = 0; k < shown.at.size(); ++k) {
    shown.end[k] = to[shown.at[k]];
    shown.at[k] = from[shown.at[k]];
  }
  return shown;
}

bool json_cut_at_end(std::string_view inside) {
  constexpr std::size_t LONGEST_CUT = 11;  // the first half of a pair, and a backslash and "u" and three digits
  const std::size_t from = inside.size() > LONGEST_CUT ? inside.size() - LONGEST_CUT : 0;
  std::size_t last = inside.size();
  for (std::size_t j = inside.size(); j > from; --j) {
    if (inside[j - 1] == '\\') {
      last = j - 1;
      break;
    }
  }
  if (last == inside.size()) return false;
  std::size_t run = 0;  // the backslashes ending there: an even run is escaped backslashes
  while (run <= last && inside[last - run] == '\\') ++run;
  if (run % 2 == 0) return false;
  const std::string_view rest = inside.substr(last + 1);
  if (rest.empty()) return true;
  if (rest[0] != 'u' || rest.size() > 5) return false;
  if (rest.size() < 5) {
    return std::all_of(rest.begin() + 1, rest.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
  }
  const std::optional<unsigned> unit = hex4(rest, 1);
  return unit && *unit >= 0xD800 && *unit < 0xDC00;
}

}  // namespace base::shown
