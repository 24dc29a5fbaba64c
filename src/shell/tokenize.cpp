#include "shell/tokenize.h"

#include <optional>

#include "base/error.h"
#include "ui/messages.h"

namespace shell::repl {

namespace {

// One character at `pos`: its code point and byte length. A byte that starts no well-formed
// sequence is taken alone, as an ordinary character, and kept as it is.
struct Char {
  std::optional<char32_t> cp;
  size_t size = 1;
};

Char char_at(std::string_view s, size_t pos) {
  auto b = static_cast<unsigned char>(s[pos]);
  if (b < 0x80) return {b, 1};
  size_t len = b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 0;
  if (len == 0 || pos + len > s.size()) return {std::nullopt, 1};
  char32_t cp = b & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
  for (size_t i = 1; i < len; ++i) {
    auto c = static_cast<unsigned char>(s[pos + i]);
    if ((c & 0xC0) != 0x80) return {std::nullopt, 1};
    cp = (cp << 6) | (c & 0x3F);
  }
  static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kLeast[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {std::nullopt, 1};
  return {cp, len};
}

bool white_at(std::string_view s, size_t pos, size_t* size) {
  Char c = char_at(s, pos);
  *size = c.size;
  return c.cp && is_white_space(*c.cp);
}

}  // namespace

bool is_white_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || (cp >= 0x1C && cp <= 0x20) || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

std::string strip_white_space(std::string_view text) {
  size_t begin = 0;
  size_t size = 0;
  while (begin < text.size() && white_at(text, begin, &size)) begin += size;
  size_t end = begin;
  for (size_t pos = begin; pos < text.size(); pos += size) {
    if (!white_at(text, pos, &size)) end = pos + size;
  }
  return std::string(text.substr(begin, end - begin));
}

std::vector<std::string> split_white_space(std::string_view text) {
  std::vector<std::string> words;
  size_t size = 0;
  size_t start = std::string_view::npos;
  for (size_t pos = 0; pos < text.size(); pos += size) {
    if (white_at(text, pos, &size)) {
      if (start != std::string_view::npos) words.emplace_back(text.substr(start, pos - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = pos;
    }
  }
  if (start != std::string_view::npos) words.emplace_back(text.substr(start));
  return words;
}

namespace detail {

std::vector<std::string> split(std::string_view line) {
  std::vector<std::string> words;
  std::optional<std::string> word;
  std::optional<char> closing;
  size_t size = 0;
  for (size_t pos = 0; pos < line.size(); pos += size) {
    Char c = char_at(line, pos);
    size = c.size;
    std::string_view raw = line.substr(pos, size);
    if (closing) {
      if (c.cp == static_cast<char32_t>(*closing)) {
        closing.reset();
      } else {
        if (!word) word.emplace();
        word->append(raw);
      }
      continue;
    }
    if (c.cp && is_white_space(*c.cp)) {
      if (word) words.push_back(std::move(*word));
      word.reset();
      continue;
    }
    bool quote = c.cp == U'"' || c.cp == U'\'';
    if (quote && (!word || (!word->empty() && word->back() == '='))) {
      closing = static_cast<char>(*c.cp);
      if (!word) word.emplace();
      continue;
    }
    if (!word) word.emplace();
    word->append(raw);
  }
  if (closing) throw base::ValueError("No closing quotation");
  if (word) words.push_back(std::move(*word));
  return words;
}

}  // namespace detail

std::vector<std::string> tokenize(std::string_view line) {
  try {
    return detail::split(line);
  } catch (const base::ValueError& e) {
    ui::error(std::string("Unbalanced quotes — ") + e.what() + ".");
    return {};
  }
}

std::string strip_quotes(std::string_view token) {
  if (token.size() >= 2 && token.front() == token.back() && (token.front() == '"' || token.front() == '\'')) {
    return std::string(token.substr(1, token.size() - 2));
  }
  return std::string(token);
}

}  // namespace shell::repl
