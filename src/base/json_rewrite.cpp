#include "base/json_rewrite.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/json_syntax.h"
#include "base/python_text.h"
#include "base/text.h"

namespace base::json {

namespace {

constexpr std::size_t kMaxDepth = 512;
// Past this many keys, an object's keys are looked up in a set instead of one by one.
constexpr std::size_t kKeysScannedInPlace = 16;

// Bytes a string's plain run stops at: controls, '"', '\\', DEL and everything above ASCII.
constexpr std::array<bool, 256> kStops = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; ++c) t[c] = c < 0x20 || c == '"' || c == '\\' || c >= 0x7F;
  return t;
}();

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

class Rewriter {
 public:
  Rewriter(std::string_view text, const Style& style)
      : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()), style_(style), indented_(style.indent >= 0) {
    out_.reserve(text.size() + text.size() / 4);
  }

  std::optional<std::string> run() {
    skip_space();
    if (!value()) return std::nullopt;
    while (!levels_.empty()) {
      skip_space();
      if (p_ == end_) return std::nullopt;
      Level& level = levels_.back();
      if (*p_ == (level.object ? '}' : ']')) {
        close();
        continue;
      }
      if (level.members > 0) {
        if (*p_ != ',') return std::nullopt;
        ++p_;
        skip_space();
        out_ += indented_ ? "," : ", ";
      }
      ++level.members;
      if (indented_) new_line(levels_.size());
      if (level.object && !member_key()) return std::nullopt;
      if (!value()) return std::nullopt;
    }
    skip_space();
    if (p_ != end_) return std::nullopt;
    return std::move(out_);
  }

 private:
  struct Level {
    bool object;
    std::size_t members = 0;
    std::size_t first_key = 0;       // its keys are keys_[first_key..]
    std::size_t key_text_at = 0;     // and their text starts there in key_text_
    std::unique_ptr<std::unordered_set<std::string>> many;  // all of them, once there are many
  };

  void skip_space() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  void new_line(std::size_t depth) {
    out_ += style_.newline;
    out_.append(static_cast<std::size_t>(style_.indent) * depth, ' ');
  }

  void close() {
    const Level& level = levels_.back();
    if (level.members > 0 && indented_) new_line(levels_.size() - 1);
    out_ += level.object ? '}' : ']';
    ++p_;
    keys_.resize(level.first_key);
    key_text_.resize(level.key_text_at);
    levels_.pop_back();
  }

  // A key, its ": " and the check that the object has not had it before.
  bool member_key() {
    if (p_ == end_ || *p_ != '"') return false;
    std::size_t at = out_.size();
    if (!string()) return false;
    std::string_view written(out_.data() + at, out_.size() - at);
    if (!remember_key(written)) return false;
    skip_space();
    if (p_ == end_ || *p_ != ':') return false;
    ++p_;
    skip_space();
    out_ += ": ";
    return true;
  }

  // Keys are compared as written: the written form of a text is unique to it.
  bool remember_key(std::string_view key) {
    Level& level = levels_.back();
    if (level.many) return level.many->emplace(key).second;
    for (std::size_t i = level.first_key; i < keys_.size(); ++i) {
      if (std::string_view(key_text_).substr(keys_[i].first, keys_[i].second) == key) return false;
    }
    keys_.emplace_back(key_text_.size(), key.size());
    key_text_ += key;
    if (keys_.size() - level.first_key > kKeysScannedInPlace) {
      level.many = std::make_unique<std::unordered_set<std::string>>();
      for (std::size_t i = level.first_key; i < keys_.size(); ++i) {
        level.many->emplace(std::string_view(key_text_).substr(keys_[i].first, keys_[i].second));
      }
    }
    return true;
  }

  bool value() {
    if (p_ == end_) return false;
    switch (*p_) {
      case '{':
      case '[': {
        if (levels_.size() >= kMaxDepth) return false;
        bool object = *p_ == '{';
        out_ += *p_;
        ++p_;
        levels_.push_back(Level{object, 0, keys_.size(), key_text_.size(), nullptr});
        return true;
      }
      case '"': return string();
      case 't': return literal("true");
      case 'f': return literal("false");
      case 'n': return literal("null");
      case 'N': return literal("NaN");
      case 'I': return literal("Infinity");
      case '-':
        if (end_ - p_ > 1 && p_[1] == 'I') return literal("-Infinity");
        return number();
      default: return number();
    }
  }

  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0) {
      return false;
    }
    p_ += word.size();
    out_ += word;
    return true;
  }

  bool digits() {
    const char* start = p_;
    while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    return p_ != start;
  }

  bool number() {
    const char* start = p_;
    bool negative = p_ != end_ && *p_ == '-';
    if (negative) ++p_;
    if (p_ == end_) return false;
    if (*p_ == '0') {
      ++p_;
    } else if (*p_ < '1' || *p_ > '9' || !digits()) {
      return false;
    }
    bool whole = true;
    if (p_ != end_ && *p_ == '.') {
      ++p_;
      if (!digits()) return false;
      whole = false;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (!digits()) return false;
      whole = false;
    }
    std::string_view token(start, static_cast<std::size_t>(p_ - start));
    if (whole) {
      out_ += token == "-0" ? "0" : token;  // an integer's digits are already its written form
      return true;
    }
    double d = number_value(token);
    if (std::isinf(d)) {
      out_ += d < 0 ? "-Infinity" : "Infinity";
    } else {
      out_ += python::float_repr(d);
    }
    return true;
  }

  void escape_unit(unsigned unit) {
    static constexpr char hex[] = "0123456789abcdef";
    char buf[6] = {'\\', 'u', hex[(unit >> 12) & 0xF], hex[(unit >> 8) & 0xF], hex[(unit >> 4) & 0xF], hex[unit & 0xF]};
    out_.append(buf, sizeof buf);
  }

  // One code point that is not a plain printable ASCII character, in the written form.
  void put_code_point(char32_t c) {
    switch (c) {
      case '"': out_ += "\\\""; return;
      case '\\': out_ += "\\\\"; return;
      case '\n': out_ += "\\n"; return;
      case '\r': out_ += "\\r"; return;
      case '\t': out_ += "\\t"; return;
      case '\b': out_ += "\\b"; return;
      case '\f': out_ += "\\f"; return;
      default: break;
    }
    if (c < 0x20) return escape_unit(c);
    if (c < 0x7F || !style_.ensure_ascii) return text::append_utf8(out_, c);
    if (c < 0x10000) return escape_unit(c);
    char32_t v = c - 0x10000;
    escape_unit(0xD800 + (v >> 10));
    escape_unit(0xDC00 + (v & 0x3FF));
  }

  std::optional<unsigned> hex4() {
    if (end_ - p_ < 4) return std::nullopt;
    unsigned v = 0;
    for (int i = 0; i < 4; ++i) {
      int d = hex_digit(p_[i]);
      if (d < 0) return std::nullopt;
      v = v << 4 | static_cast<unsigned>(d);
    }
    p_ += 4;
    return v;
  }

  // After a backslash.
  bool escape() {
    if (p_ == end_) return false;
    char c = *p_++;
    switch (c) {
      case '"': put_code_point('"'); return true;
      case '\\': put_code_point('\\'); return true;
      case '/': out_ += '/'; return true;
      case 'b': put_code_point('\b'); return true;
      case 'f': put_code_point('\f'); return true;
      case 'n': put_code_point('\n'); return true;
      case 'r': put_code_point('\r'); return true;
      case 't': put_code_point('\t'); return true;
      case 'u': break;
      default: return false;
    }
    auto unit = hex4();
    if (!unit) return false;
    if (*unit >= 0xD800 && *unit <= 0xDBFF && end_ - p_ >= 6 && p_[0] == '\\' && p_[1] == 'u') {
      const char* after_high = p_;
      p_ += 2;
      auto low = hex4();
      if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
        put_code_point(0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00));
        return true;
      }
      p_ = after_high;  // not its low half: read on its own next
    }
    if (*unit >= 0xD800 && *unit <= 0xDFFF) {
      // Half of a pair alone, which Python reads and writes back escaped; no UTF-8 holds it.
      if (!style_.ensure_ascii) return false;
      escape_unit(*unit);
      return true;
    }
    put_code_point(*unit);
    return true;
  }

  // A UTF-8 sequence starting at a byte >= 0x7F, decoded strictly.
  bool multibyte() {
    std::size_t at = static_cast<std::size_t>(p_ - begin_), next = at;
    auto cp = text::next_code_point(std::string_view(begin_, static_cast<std::size_t>(end_ - begin_)), next);
    if (!cp) return false;
    if (style_.ensure_ascii) put_code_point(*cp);
    else out_.append(p_, next - at);
    p_ = begin_ + next;
    return true;
  }

  bool string() {
    ++p_;  // the opening quote
    out_ += '"';
    while (true) {
      const char* run = p_;
      while (p_ != end_ && !kStops[static_cast<unsigned char>(*p_)]) ++p_;
      out_.append(run, static_cast<std::size_t>(p_ - run));
      if (p_ == end_) return false;
      auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        ++p_;
        out_ += '"';
        return true;
      }
      if (c < 0x20) return false;  // a raw control character
      if (c == '\\') {
        ++p_;
        if (!escape()) return false;
      } else if (!multibyte()) {
        return false;
      }
    }
  }

  const char* begin_;
  const char* p_;
  const char* end_;
  const Style& style_;
  bool indented_;
  std::string out_;
  std::vector<Level> levels_;
  std::vector<std::pair<std::size_t, std::size_t>> keys_;  // offset and length in key_text_
  std::string key_text_;
};

}  // namespace

std::optional<std::string> rewrite(std::string_view text, const Style& style) { return Rewriter(text, style).run(); }

}  // namespace base::json
