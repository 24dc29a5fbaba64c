#include "base/shown_view.h"

#include <cstdint>
#include <cstring>
#include <optional>

#include "base/escape_sequence.h"
#include "base/text.h"
#include "base/unicode.h"

namespace base::shown {
namespace {

bool hidden_control(unsigned char c) { return (c < 0x20 && c != '\t' && c != '\n') || c == 0x7F; }

}  // namespace

bool may_hide(std::string_view text) {
  // Eight bytes at a time: most texts are plain ASCII, looked at whole.
  constexpr std::uint64_t ONES = 0x0101010101010101, HIGHS = 0x8080808080808080;
  std::size_t i = 0;
  for (; text.size() - i >= 8; i += 8) {
    std::uint64_t eight;
    std::memcpy(&eight, text.data() + i, 8);
    // A byte below 0x20, DEL (0x7F + 1 carries into the high bit), or one with its high bit set.
    const std::uint64_t low = (eight - ONES * 0x20) & ~eight & HIGHS;
    const std::uint64_t del_or_high = ((eight & ~HIGHS) + ONES) | eight;
    if (((low | del_or_high) & HIGHS) == 0) continue;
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
    }
  }
  return view;
}

}  // namespace base::shown
