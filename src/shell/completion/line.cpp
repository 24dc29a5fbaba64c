/*
 * Cuts the text before the cursor into words and writes completions back as words. Both readers
 * decode to code points first: split_line cuts out whole tokens and strips their quotes
 * afterwards, while read_typed_words walks the text once, dropping quotes as it goes.
 * reads_back_as_is and quote_word go the other way and rest on the rules of read_typed_words for
 * where a quote opens, so a change to those rules has to be made in both.
 */
#include "shell/completion/line.h"

#include <algorithm>

#include "base/text.h"

namespace shell::completion {

namespace text = base::text;

namespace {

bool is_quote(char32_t c) { return c == U'"' || c == U'\''; }

bool is_separator(char32_t c) { return c == U' ' || c == U'\t' || c == U'\r' || c == U'\n'; }

// The main split; nothing when the text ends inside a quoted token.
std::optional<std::vector<std::u32string>> split_quoted(const std::u32string& s) {
  // Quotes stay on the tokens here, for unquote to remove. One in mid-word is ordinary, and "ab"cd
  // gives two tokens, "ab" and cd.
  std::vector<std::u32string> tokens;
  size_t i = 0;
  while (i < s.size()) {
    if (is_separator(s[i])) {
      ++i;
      continue;
    }
    size_t from = i;
    if (is_quote(s[i])) {
      size_t close = s.find(s[i], i + 1);
      if (close == std::u32string::npos) return std::nullopt;
      i = close + 1;
    } else {
      while (i < s.size() && !is_separator(s[i])) ++i;
    }
    tokens.push_back(s.substr(from, i - from));
  }
  return tokens;
}

std::vector<std::u32string> split_space(const std::u32string& s) {
  std::vector<std::u32string> tokens;
  size_t i = 0;
  while (i < s.size()) {
    if (text::is_space(s[i])) {
      ++i;
      continue;
    }
    size_t from = i;
    while (i < s.size() && !text::is_space(s[i])) ++i;
    tokens.push_back(s.substr(from, i - from));
  }
  return tokens;
}

}  // namespace

namespace detail {

std::string unquote(std::string_view token) {
  if (token.empty() || !is_quote(static_cast<unsigned char>(token[0]))) return std::string(token);
  // The size test keeps a lone quote from counting as its own partner; it falls through and
  // becomes empty.
  if (token.size() >= 2 && token.back() == token.front()) return std::string(token.substr(1, token.size() - 2));
  return std::string(token.substr(1));
}

}  // namespace detail

SplitLine split_line(std::string_view utf8) {
  std::u32string s = text::decode(utf8);
  auto quoted = split_quoted(s);
  // With the quote still open, cmd "a b splits on white space into cmd, "a and b, so the word
  // being typed is b.
  std::vector<std::u32string> tokens = quoted ? std::move(*quoted) : split_space(s);
  SplitLine out;
  if (!s.empty() && !text::is_space(s.back()) && !tokens.empty()) {
    out.word = detail::unquote(text::encode(tokens.back()));
    tokens.pop_back();
  }
  for (const auto& t : tokens) out.tokens.push_back(detail::unquote(text::encode(t)));
  return out;
}

TypedWords read_typed_words(std::string_view utf8) {
  std::u32string s = text::decode(utf8);
  TypedWords out;
  // Unset between words, but set and empty just after an opening quote, so a finished "" still
  // counts as an empty token.
  std::optional<std::u32string> current;
  size_t start = 0;
  std::optional<char32_t> open;
  std::optional<char> first_quote;
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    if (open) {
      if (c == *open) open.reset();
      else *current += c;
      continue;
    }
    if (text::is_space(c)) {
      if (current) out.tokens.push_back(text::encode(*current));
      current.reset();
      first_quote.reset();
      continue;
    }
    if (!current) start = i;
    // For --dir="a b"c the word is --dir=a bc, the raw length 12 and the quote a double one; the
    // quote in it's is an ordinary character.
    if (is_quote(c) && (!current || (!current->empty() && current->back() == U'='))) {
      open = c;
      if (!first_quote) first_quote = static_cast<char>(c);
      if (!current) current.emplace();
      continue;
    }
    if (!current) current.emplace();
    *current += c;
  }
  if (current) {
    out.word = text::encode(*current);
    out.raw_length = s.size() - start;
    out.quote = first_quote;
  }
  return out;
}

// Most names are ASCII and never decoded.
bool reads_back_as_is(std::string_view value) {
  if (value.empty() || is_quote(static_cast<unsigned char>(value[0]))) return false;
  for (size_t i = 0; i < value.size(); ++i) {
    auto c = static_cast<unsigned char>(value[i]);
    if (c >= 0x80) {
      std::u32string rest = text::decode(value.substr(i));
      return std::none_of(rest.begin(), rest.end(), [](char32_t cp) { return text::is_space(cp); }) &&
             value.find("=\"") == std::string_view::npos && value.find("='") == std::string_view::npos;
    }
    // The first character is known not to be a quote, so i - 1 cannot run below zero.
    if (text::is_space(c) || (is_quote(c) && value[i - 1] == '=')) return false;
  }
  return true;
}

std::optional<std::string> quote_word(std::string_view value, std::optional<char> prefer) {
  if (reads_back_as_is(value) && !prefer) return std::string(value);
  auto usable = [&](char q) { return value.find(q) == std::string_view::npos; };
  // The value must not hold the chosen quote, which would close the run early: it's with single
  // quotes preferred becomes "it's".
  for (char q : {prefer.value_or('"'), '"', '\''}) {
    if (usable(q)) return q + std::string(value) + q;
  }
  return std::nullopt;
}

}  // namespace shell::completion
