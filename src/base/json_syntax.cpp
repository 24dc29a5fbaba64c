#include "base/json_syntax.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace base::json {

namespace {

// The first break found: what was expected there, and the byte it was expected at.
struct Break {
  const char* expected;
  std::size_t at;
};

bool is_digit(int c) { return c >= '0' && c <= '9'; }

bool is_hex(int c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Walks the text as the grammar reads it and throws a Break at the first place it cannot go on.
// Runs only once the parser has refused the text, so it favours plain words over speed; the
// depth it recurses to was bounded before the parser ran.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  void document() {
    std::size_t end = skip_space(value(skip_space(0)));
    if (end != text_.size()) throw Break{"Extra data", end};
  }

 private:
  std::string_view text_;

  int peek(std::size_t i) const { return i < text_.size() ? static_cast<unsigned char>(text_[i]) : -1; }

  std::size_t skip_space(std::size_t i) const {
    while (i < text_.size() && (text_[i] == ' ' || text_[i] == '\t' || text_[i] == '\n' || text_[i] == '\r')) ++i;
    return i;
  }

  std::size_t value(std::size_t i) {
    switch (peek(i)) {
      case '"': return string(i);
      case '{': return object(i + 1);
      case '[': return array(i + 1);
      default: break;
    }
    for (std::string_view word : {"null", "true", "false"}) {
      if (text_.substr(i, word.size()) == word) return i + word.size();
    }
    std::size_t end = number(i);
    if (end == i) throw Break{"Expecting value", i};
    return end;
  }

  std::size_t object(std::size_t i) {
    i = skip_space(i);
    if (peek(i) == '}') return i + 1;
    while (true) {
      if (peek(i) != '"') throw Break{"Expecting property name enclosed in double quotes", i};
      i = skip_space(string(i));
      if (peek(i) != ':') throw Break{"Expecting ':' delimiter", i};
      i = skip_space(value(skip_space(i + 1)));
      if (peek(i) == '}') return i + 1;
      if (peek(i) != ',') throw Break{"Expecting ',' delimiter", i};
      i = skip_space(i + 1);
    }
  }

  std::size_t array(std::size_t i) {
    i = skip_space(i);
    if (peek(i) == ']') return i + 1;
    while (true) {
      i = skip_space(value(i));
      if (peek(i) == ']') return i + 1;
      if (peek(i) != ',') throw Break{"Expecting ',' delimiter", i};
      i = skip_space(i + 1);
    }
  }

  std::size_t string(std::size_t begin) {
    std::size_t i = begin + 1;
    while (true) {
      int c = peek(i);
      if (c < 0) throw Break{"Unterminated string starting at", begin};
      if (c == '"') return i + 1;
      if (c < 0x20) throw Break{"Invalid control character at", i};
      if (c != '\\') {
        ++i;
        continue;
      }
      int escaped = peek(i + 1);
      if (escaped < 0) throw Break{"Unterminated string starting at", begin};
      if (escaped == 'u') {
        i = unicode_escape(i);
      } else if (std::strchr("\"\\/bfnrt", escaped) && escaped != '\0') {
        i += 2;
      } else {
        throw Break{"Invalid \\escape", i};
      }
    }
  }

  // The \uXXXX escape at `i`, with the second half of a surrogate pair; returns its end.
  std::size_t unicode_escape(std::size_t i) {
    auto unit = [&](std::size_t at) -> int {
      if (text_.substr(at, 2) != "\\u") return -1;
      int v = 0;
      for (std::size_t k = at + 2; k < at + 6; ++k) {
        int c = peek(k);
        if (!is_hex(c)) return -1;
        v = v * 16 + (is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10);
      }
      return v;
    };
    int first = unit(i);
    if (first < 0) throw Break{"Invalid \\uXXXX escape", i};
    if (first >= 0xDC00 && first <= 0xDFFF) throw Break{"Unpaired surrogate in \\uXXXX escape", i};
    if (first < 0xD800 || first > 0xDBFF) return i + 6;
    int second = unit(i + 6);
    if (second < 0xDC00 || second > 0xDFFF) throw Break{"Unpaired surrogate in \\uXXXX escape", i};
    return i + 12;
  }

  // The end of the number at `i` (`i` itself when none starts there), as much of
  // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][-+]?[0-9]+)? as matches.
  std::size_t number(std::size_t start) {
    std::size_t i = start;
    if (peek(i) == '-') ++i;
    if (peek(i) == '0') {
      ++i;
    } else if (is_digit(peek(i))) {
      while (is_digit(peek(i))) ++i;
    } else {
      return start;
    }
    if (peek(i) == '.' && is_digit(peek(i + 1))) {
      i += 2;
      while (is_digit(peek(i))) ++i;
    }
    if (peek(i) == 'e' || peek(i) == 'E') {
      std::size_t j = i + 1;
      if (peek(j) == '+' || peek(j) == '-') ++j;
      if (is_digit(peek(j))) {
        while (is_digit(peek(j))) ++j;
        i = j;
      }
    }
    if (std::isinf(number_value(text_.substr(start, i - start)))) throw Break{"Number out of range", start};
    return i;
  }
};

// "line 15 column 11 (char 301)" for the byte at `offset`: lines counted by line feeds,
// columns and characters by code points, from 1 and 0.
std::string text_position(std::string_view text, std::size_t offset) {
  std::size_t line = 1, column = 1, chars = 0;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;  // inside a character
    ++chars;
    ++column;
    if (text[i] == '\n') {
      ++line;
      column = 1;
    }
  }
  return "line " + std::to_string(line) + " column " + std::to_string(column) + " (char " + std::to_string(chars) + ")";
}

}  // namespace

double number_value(std::string_view number) {
  double value = 0;
  auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  // Beyond a double's range either way: read as Python does, to infinity or (signed) zero.
  if (ec == std::errc::result_out_of_range) value = std::strtod(std::string(number).c_str(), nullptr);
  return value;
}

std::optional<std::string> syntax_error(std::string_view text) {
  try {
    Scanner(text).document();
  } catch (const Break& b) {
    return std::string(b.expected) + ": " + text_position(text, b.at);
  }
  return std::nullopt;
}

}  // namespace base::json
