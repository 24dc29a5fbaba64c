#include "service/output_filter.h"

#include "base/text.h"

namespace service {

namespace {

struct Token {
  enum class Kind { Literal, Any, Star, Set } kind;
  char32_t cp = 0;
  bool negate = false;
  std::vector<std::pair<char32_t, char32_t>> ranges;  // a single character is a range of one

  bool matches(char32_t c) const {
    if (kind == Kind::Any) return true;
    if (kind == Kind::Literal) return c == cp;
    bool in = false;
    for (auto [lo, hi] : ranges) in = in || (lo <= c && c <= hi);
    return in != negate;
  }
};

/// The members of a set's body ("a-z0", without the brackets and the "!"): a "-" between two
/// characters makes a range, anywhere else it is itself; a range whose ends are reversed is empty.
std::vector<std::pair<char32_t, char32_t>> set_ranges(std::u32string_view body) {
  std::vector<std::pair<char32_t, char32_t>> out;
  for (size_t k = 0; k < body.size();) {
    if (k + 2 < body.size() && body[k + 1] == U'-') {
      if (body[k] <= body[k + 2]) out.emplace_back(body[k], body[k + 2]);
      k += 3;
    } else {
      out.emplace_back(body[k], body[k]);
      ++k;
    }
  }
  return out;
}

std::vector<Token> compile(std::string_view glob) {
  std::u32string g = base::text::decode(glob);
  std::vector<Token> tokens;
  for (size_t i = 0; i < g.size();) {
    char32_t c = g[i++];
    if (c == U'*') {
      if (tokens.empty() || tokens.back().kind != Token::Kind::Star) tokens.push_back({Token::Kind::Star});
    } else if (c == U'?') {
      tokens.push_back({Token::Kind::Any});
    } else if (c == U'[') {
      size_t j = i;
      if (j < g.size() && g[j] == U'!') ++j;
      if (j < g.size() && g[j] == U']') ++j;  // a "]" first in the set is a member
      while (j < g.size() && g[j] != U']') ++j;
      if (j >= g.size()) {
        tokens.push_back({Token::Kind::Literal, U'['});
        continue;
      }
      std::u32string_view body(g.data() + i, j - i);
      Token set{Token::Kind::Set};
      set.negate = !body.empty() && body[0] == U'!';
      set.ranges = set_ranges(set.negate ? body.substr(1) : body);
      tokens.push_back(std::move(set));
      i = j + 1;
    } else {
      tokens.push_back({Token::Kind::Literal, c});
    }
  }
  return tokens;
}

bool match_tokens(const std::vector<Token>& tokens, std::u32string_view text) {
  // Single-character tokens and stars: backtracking to the last star is enough.
  size_t p = 0, t = 0, star = std::string::npos, star_t = 0;
  while (t < text.size()) {
    if (p < tokens.size() && tokens[p].kind == Token::Kind::Star) {
      star = p++;
      star_t = t;
    } else if (p < tokens.size() && tokens[p].matches(text[t])) {
      ++p;
      ++t;
    } else if (star != std::string::npos) {
      p = star + 1;
      t = ++star_t;
    } else {
      return false;
    }
  }
  while (p < tokens.size() && tokens[p].kind == Token::Kind::Star) ++p;
  return p == tokens.size();
}

bool matches_path_or_tail(const std::vector<Token>& tokens, std::u32string_view rel) {
  if (match_tokens(tokens, rel)) return true;
  for (size_t i = 0; i < rel.size(); ++i) {
    if (rel[i] == U'/' && match_tokens(tokens, rel.substr(i + 1))) return true;
  }
  return false;
}

bool any_matches(const std::vector<std::string>& globs, std::u32string_view rel) {
  for (const auto& glob : globs) {
    if (matches_path_or_tail(compile(glob), rel)) return true;
  }
  return false;
}

// What Python's re.escape marks as special.
constexpr std::u32string_view REGEX_SPECIAL = U"()[]{}?*+-|^$\\.&~# \t\n\r\v\f";

void append_escaped(std::string& out, char32_t c, std::u32string_view special) {
  if (special.find(c) != std::u32string_view::npos) out += '\\';
  base::text::append_utf8(out, c);
}

std::string translate(std::string_view glob) {
  std::string body;
  for (const auto& t : compile(glob)) {
    switch (t.kind) {
      case Token::Kind::Star: body += ".*"; break;
      case Token::Kind::Any: body += "."; break;
      case Token::Kind::Literal: append_escaped(body, t.cp, REGEX_SPECIAL); break;
      case Token::Kind::Set:
        if (t.ranges.empty()) {
          body += t.negate ? "." : "(?!)";
          break;
        }
        body += t.negate ? "[^" : "[";
        for (auto [lo, hi] : t.ranges) {
          append_escaped(body, lo, U"\\-^[]");
          if (hi != lo) {
            body += '-';
            append_escaped(body, hi, U"\\-^[]");
          }
        }
        body += "]";
        break;
    }
  }
  return "(?s:" + body + ")\\Z";
}

std::string alternatives(const std::vector<std::string>& globs) {
  std::vector<std::string> parts;
  for (const auto& g : globs) parts.push_back("(?:.*/)?" + translate(g));
  return base::text::join(parts, "|");
}

}  // namespace

bool glob_match(std::string_view glob, std::string_view text) {
  return match_tokens(compile(glob), base::text::decode(text));
}

bool passes_output_filter(const std::vector<std::string>& only, const std::vector<std::string>& exclude,
                           std::string_view rel) {
  std::u32string text = base::text::decode(rel);
  if (!only.empty() && !any_matches(only, text)) return false;
  return !any_matches(exclude, text);
}

namespace detail {

std::optional<std::string> output_filter_regex(const std::vector<std::string>& only,
                                                const std::vector<std::string>& exclude) {
  if (only.empty() && exclude.empty()) return std::nullopt;
  std::string pattern = "\\A";
  if (!only.empty()) pattern += "(?=(?:" + alternatives(only) + "))";
  if (!exclude.empty()) pattern += "(?!(?:" + alternatives(exclude) + "))";
  return pattern;
}

}  // namespace detail

}  // namespace service
