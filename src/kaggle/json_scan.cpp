#include "kaggle/json_scan.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>

#include "base/text.h"

namespace kaggle::json_scan {

namespace {

// Bytes a string holds as they are: all but controls, the quote and the backslash. Bytes beyond
// ASCII go on as they come, UTF-8 or not: what reads them (a log's mask, the reading of the
// members kept beside it) decides what bytes that are no UTF-8 are.
constexpr std::array<bool, 256> PLAIN = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x100; ++c) plain[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
  return plain;
}();

// What a one-letter escape stands for; 0 for the letters that are not one.
constexpr std::array<char, 256> SHORT_ESCAPE = [] {
  std::array<char, 256> escaped{};
  escaped['"'] = '"';
  escaped['\\'] = '\\';
  escaped['/'] = '/';
  escaped['b'] = '\b';
  escaped['f'] = '\f';
  escaped['n'] = '\n';
  escaped['r'] = '\r';
  escaped['t'] = '\t';
  return escaped;
}();

constexpr unsigned REPLACEMENT = 0xFFFD;

// How many of eight bytes (read in memory order) come before the first that is not PLAIN: one
// below 0x20, a quote or a backslash. The usual test for a zero byte, on the bytes and on their
// differences from those two, flags the first such byte exactly; a byte beyond ASCII flags
// nothing (its high bit is taken out of each test).
unsigned plain_prefix(std::uint64_t bytes) {
  constexpr std::uint64_t ONES = 0x0101010101010101, HIGHS = 0x8080808080808080;
  const std::uint64_t quote = bytes ^ (ONES * '"'), backslash = bytes ^ (ONES * '\\');
  const std::uint64_t below_space = (bytes - ONES * 0x20) & ~bytes;
  const std::uint64_t is_quote = (quote - ONES) & ~quote;
  const std::uint64_t is_backslash = (backslash - ONES) & ~backslash;
  const std::uint64_t flags = (below_space | is_quote | is_backslash) & HIGHS;
  if constexpr (std::endian::native == std::endian::little) {
    return flags == 0 ? 8 : static_cast<unsigned>(std::countr_zero(flags)) / 8;
  } else {
    return flags == 0 ? 8 : static_cast<unsigned>(std::countl_zero(flags)) / 8;
  }
}

bool is_scalar_byte(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '+' ||
         c == '.';
}

// A byte that can begin no character: a continuation byte, or one UTF-8 never uses.
bool is_stray(char c) {
  const auto b = static_cast<unsigned char>(c);
  return (b >= 0x80 && b < 0xC2) || b >= 0xF5;
}

// The words Python's json writes for the floats JSON has no numbers for.
bool is_python_word(std::string_view t) { return t == "NaN" || t == "Infinity" || t == "-Infinity"; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
bool is_number(std::string_view t) {
  std::size_t i = 0;
  auto digits = [&] {
    std::size_t from = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    return i > from;
  };
  if (i < t.size() && t[i] == '-') ++i;
  if (i < t.size() && t[i] == '0') {
    ++i;
  } else if (!digits()) {
    return false;
  }
  if (i < t.size() && t[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == t.size();
}

}  // namespace

// ---- Scanner --------------------------------------------------------------------------------

void Scanner::fail(const char* at, const std::string& why) const {
  throw Malformed(offset_ + static_cast<std::uint64_t>(at - chunk_), why);
}

void Scanner::feed(std::string_view bytes) {
  chunk_ = bytes.data();
  const char* p = bytes.data();
  const char* end = p + bytes.size();
  while (p < end) {
    switch (mode_) {
      case Mode::Structure:
        while (p < end && mode_ == Mode::Structure) p = structure(p);
        break;
      case Mode::String: p = string_bytes(p, end); break;
      case Mode::Escape:
        if (escape(p)) ++p;
        break;
      case Mode::Hex:
        if (hex(p)) ++p;
        break;
      case Mode::Scalar: {
        const char* from = p;
        while (p < end && is_scalar_byte(*p)) ++p;
        if (scalar_.size() + static_cast<std::size_t>(p - from) > MAX_SCALAR) {
          fail(p, "a number or word longer than " + std::to_string(MAX_SCALAR) + " characters");
        }
        scalar_.append(from, p);
        if (p < end) end_scalar(p);
        break;
      }
    }
  }
  flush_text();
  offset_ += bytes.size();
  chunk_ = nullptr;
}

void Scanner::finish() {
  chunk_ = nullptr;
  if (mode_ == Mode::Scalar) end_scalar(nullptr);
  if (mode_ != Mode::Structure) fail(nullptr, "the text ends inside a string");
  if (started_ && expect_ != Expect::End) fail(nullptr, "the text ends early");
}

// One byte between tokens. The byte the grammar expects is looked for before blanks, which the
// compact text Kaggle sends has none of.
const char* Scanner::structure(const char* p) {
  const char c = *p;
  switch (expect_) {
    case Expect::End: return blank(p, "text follows the JSON value");
    case Expect::Colon:
      if (c != ':') return blank(p, "\":\" was expected after a member name");
      expect_ = Expect::Value;
      return p + 1;
    case Expect::CommaOrClose:
      if (c == ',') {
        expect_ = stack_.back() == '{' ? Expect::Key : Expect::Value;
        return p + 1;
      }
      if (c == '}' || c == ']') break;
      return blank(p, stack_.back() == '{' ? "\",\" or the end of the object was expected"
                                           : "\",\" or the end of the array was expected");
    case Expect::Key:
    case Expect::KeyOrClose:
      if (c == '}' && expect_ == Expect::KeyOrClose) break;
      if (c != '"') return blank(p, "a member name was expected");
      key_ = true;
      at_ = p;
      deliver_ = handler_.string_start(true);
      mode_ = Mode::String;
      return p + 1;
    case Expect::Value:
    case Expect::ValueOrClose:
      if (c == '"') {
        started_ = true;
        key_ = false;
        at_ = p;
        deliver_ = handler_.string_start(false);
        mode_ = Mode::String;
        return p + 1;
      }
      if (c == '-' || (c >= '0' && c <= '9') || c == 't' || c == 'f' || c == 'n' || c == 'N' || c == 'I') {
        started_ = true;
        scalar_.clear();
        mode_ = Mode::Scalar;
        return p;
      }
      if (c == '{' || c == '[') {
        started_ = true;
        stack_ += c;
        expect_ = c == '{' ? Expect::KeyOrClose : Expect::ValueOrClose;
        at_ = p;
        handler_.open(c);
        return p + 1;
      }
      if (c == ']' && expect_ == Expect::ValueOrClose) break;
      return blank(p, "a value was expected");
  }
  // A closing bracket.
  if ((c == '}') != (stack_.back() == '{')) fail(p, "an unmatched \"" + std::string(1, c) + "\"");
  stack_.pop_back();
  at_ = p;
  handler_.close(c);
  after_value();
  return p + 1;
}

// Past a blank; anything else is `why` the text is not JSON.
const char* Scanner::blank(const char* p, const char* why) const {
  if (!is_blank(*p)) fail(p, why);
  return p + 1;
}

char* Scanner::room(std::size_t n) {
  if (buf_.size() - fill_ < n) buf_.resize(std::max(buf_.size() * 2, fill_ + n));
  return buf_.data() + fill_;
}

void Scanner::put(std::string_view bytes) {
  std::copy(bytes.begin(), bytes.end(), room(bytes.size()));
  fill_ += bytes.size();
}

// Decoded text is never longer than the bytes it comes from, so the room taken for the rest of
// the piece holds all the plain runs and short escapes; the rarer cases write through put().
const char* Scanner::string_bytes(const char* p, const char* end) {
  char* w = room(static_cast<std::size_t>(end - p));
  auto sync = [&] { fill_ = static_cast<std::size_t>(w - buf_.data()); };
  auto resume = [&] { w = room(static_cast<std::size_t>(end - p)); };
  while (p < end) {
    if (high_ != 0) {
      sync();
      if (*p == '\\') {
        mode_ = Mode::Escape;
        return p + 1;
      }
      high_ = 0;  // half of a pair, alone
      put_code_point(REPLACEMENT);
      resume();
    }
    while (end - p >= 8) {  // the room left holds eight more
      std::uint64_t eight;
      std::memcpy(&eight, p, 8);
      std::memcpy(w, p, 8);
      const unsigned plain = plain_prefix(eight);
      w += plain;
      p += plain;
      if (plain < 8) break;
    }
    while (p < end && PLAIN[static_cast<unsigned char>(*p)]) *w++ = *p++;
    if (p == end) break;
    const auto c = static_cast<unsigned char>(*p++);
    if (c == '"') {
      sync();
      at_ = p - 1;
      end_string();
      return p;
    }
    if (c == '\\') {
      if (p < end && SHORT_ESCAPE[static_cast<unsigned char>(*p)] != 0) {
        *w++ = SHORT_ESCAPE[static_cast<unsigned char>(*p++)];
        continue;
      }
      // A "\u" escape whole in this piece is read at once: a log's colour changes come as such,
      // several to a line.
      if (end - p >= 5 && *p == 'u') {
        const int d0 = hex_value(p[1]), d1 = hex_value(p[2]), d2 = hex_value(p[3]), d3 = hex_value(p[4]);
        if ((d0 | d1 | d2 | d3) >= 0) {
          sync();
          code_unit(static_cast<unsigned>(d0 << 12 | d1 << 8 | d2 << 4 | d3));
          p += 5;
          resume();
          continue;
        }
      }
      sync();
      if (p == end) {
        mode_ = Mode::Escape;
        return p;
      }
      if (escape(p)) ++p;
      if (mode_ == Mode::Hex) return p;
      resume();
      continue;
    }
    *w++ = static_cast<char>(c);  // a control character, unescaped
  }
  sync();
  return p;
}

// The byte after a backslash; false when it is to be read afresh.
bool Scanner::escape(const char* p) {
  const char c = *p;
  if (c == 'u') {
    mode_ = Mode::Hex;
    hex_digits_ = 0;
    code_ = 0;
    stray_ = false;
    return true;
  }
  mode_ = Mode::String;
  const char out = SHORT_ESCAPE[static_cast<unsigned char>(c)];
  if (out == 0) {
    unreadable();
    return c > ' ' && c < 0x7F;  // the letter of an escape that is none goes with it
  }
  if (high_ != 0) {
    high_ = 0;
    put_code_point(REPLACEMENT);
  }
  put(std::string_view(&out, 1));
  return true;
}

// One of the four bytes after "\u"; false when it is to be read afresh.
bool Scanner::hex(const char* p) {
  const int v = hex_value(*p);
  if (v >= 0) {
    code_ = code_ * 16 + static_cast<unsigned>(v);
  } else if (is_stray(*p)) {
    stray_ = true;
  } else {
    mode_ = Mode::String;
    unreadable();
    return false;
  }
  if (++hex_digits_ < 4) return true;
  mode_ = Mode::String;
  if (stray_) {
    unreadable();
  } else {
    code_unit(code_);
  }
  return true;
}

// An escape that stands for no character: U+FFFD, after the half of a pair waiting before it.
void Scanner::unreadable() {
  if (high_ != 0) {
    high_ = 0;
    put_code_point(REPLACEMENT);
  }
  put_code_point(REPLACEMENT);
}

void Scanner::code_unit(unsigned unit) {
  if (unit >= 0xDC00 && unit < 0xE000) {
    if (high_ == 0) return put_code_point(REPLACEMENT);
    unsigned cp = 0x10000 + ((high_ - 0xD800) << 10) + (unit - 0xDC00);
    high_ = 0;
    return put_code_point(cp);
  }
  if (high_ != 0) {
    high_ = 0;
    put_code_point(REPLACEMENT);
  }
  if (unit >= 0xD800 && unit < 0xDC00) {
    high_ = unit;
    return;
  }
  put_code_point(unit);
}

void Scanner::put_code_point(unsigned cp) {
  // Written in place: a log's colour changes come as escapes, many to a line.
  char* w = room(4);
  if (cp < 0x80) {
    *w++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *w++ = static_cast<char>(0xC0 | (cp >> 6));
    *w++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *w++ = static_cast<char>(0xE0 | (cp >> 12));
    *w++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *w++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *w++ = static_cast<char>(0xF0 | (cp >> 18));
    *w++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *w++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *w++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  fill_ = static_cast<std::size_t>(w - buf_.data());
}

void Scanner::flush_text() {
  if (fill_ > 0 && deliver_) handler_.text(std::string_view(buf_.data(), fill_));
  fill_ = 0;
}

void Scanner::end_string() {
  flush_text();
  mode_ = Mode::Structure;
  handler_.string_end();
  if (key_) {
    expect_ = Expect::Colon;
  } else {
    after_value();
  }
}

void Scanner::end_scalar(const char* at) {
  at_ = at;
  const char first = scalar_.front();
  const bool word = first == 't' || first == 'f' || first == 'n';
  if (!is_python_word(scalar_) &&
      (word ? scalar_ != "true" && scalar_ != "false" && scalar_ != "null" : !is_number(scalar_))) {
    fail(at, "\"" + scalar_ + "\" is not a JSON value");
  }
  mode_ = Mode::Structure;
  handler_.scalar(scalar_);
  after_value();
}

void Scanner::after_value() { expect_ = stack_.empty() ? Expect::End : Expect::CommaOrClose; }

// ---- Builder --------------------------------------------------------------------------------

base::Json* Builder::add(base::Json value) {
  if (stack_.empty()) {
    root_ = std::move(value);
    complete_ = !root_.is_structured();
    return &root_;
  }
  base::Json& parent = *stack_.back();
  if (parent.is_object()) {
    base::Json& slot = parent[key_];  // a repeated name keeps its place and takes the last value
    slot = std::move(value);
    return &slot;
  }
  parent.push_back(std::move(value));
  return &parent.back();
}

void Builder::open(char bracket) {
  ++size_;
  stack_.push_back(add(bracket == '{' ? base::Json::object() : base::Json::array()));
}

void Builder::close(char) {
  ++size_;
  stack_.pop_back();
  complete_ = stack_.empty();
}

void Builder::string_start(bool key) {
  in_key_ = key;
  string_.clear();
  size_ += 2;
}

void Builder::text(std::string_view piece) {
  string_ += piece;
  size_ += piece.size();
}

void Builder::string_end() {
  if (in_key_) {
    key_ = std::move(string_);
  } else {
    add(base::Json(std::move(string_)));
  }
  string_.clear();
}

void Builder::scalar(std::string_view token) {
  size_ += token.size();
  if (token == "NaN") {
    add(base::Json(std::numeric_limits<double>::quiet_NaN()));
    return;
  }
  try {
    add(base::json::parse(token));
  } catch (const std::exception&) {
    // Infinity, or a number beyond a double, which Python reads as one.
    add(base::Json(token.front() == '-' ? -std::numeric_limits<double>::infinity()
                                        : std::numeric_limits<double>::infinity()));
  }
}

namespace {

class ValueReader final : private Handler {
 public:
  std::optional<base::Json> read(std::string_view text) {
    try {
      scanner_.feed(text);
      scanner_.finish();
    } catch (const Malformed&) {
      return std::nullopt;
    }
    if (!builder_.complete()) return std::nullopt;  // blank text
    return builder_.take();
  }

 private:
  void open(char bracket) override {
    if (scanner_.depth() > static_cast<std::size_t>(base::json::MAX_DEPTH)) {
      throw Malformed(scanner_.offset(), "nesting too deep");
    }
    builder_.open(bracket);
  }
  void close(char bracket) override { builder_.close(bracket); }
  bool string_start(bool key) override {
    builder_.string_start(key);
    return true;
  }
  void text(std::string_view piece) override { builder_.text(piece); }
  void string_end() override { builder_.string_end(); }
  void scalar(std::string_view token) override { builder_.scalar(token); }

  Scanner scanner_{*this};
  Builder builder_;
};

}  // namespace

std::optional<base::Json> read_value(std::string_view text) { return ValueReader().read(text); }

bool all_utf8(const base::Json& value) {
  if (value.is_string()) return base::text::valid_utf8(value.get_ref<const std::string&>());
  if (value.is_object()) {
    for (const auto& [key, member] : value.items()) {
      if (!base::text::valid_utf8(key) || !all_utf8(member)) return false;
    }
  } else if (value.is_array()) {
    for (const auto& item : value) {
      if (!all_utf8(item)) return false;
    }
  }
  return true;
}

base::Json Builder::take() {
  base::Json out = std::move(root_);
  root_ = base::Json();
  stack_.clear();
  complete_ = false;
  size_ = 0;
  return out;
}

}  // namespace kaggle::json_scan
