#include "term/editor/buffer.h"

#include <algorithm>

#include "base/text.h"

namespace term::editor {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool is_blank(char32_t c) { return c == U' ' || c == U'\t' || base::text::is_space(c); }

bool is_word_char(char32_t c) {
  if (c < 0x80) {
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') ||
           c == U'_';
  }
  return !is_blank(c);
}

}  // namespace

std::u32string clean_input(std::u32string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c == U'\r' && i + 1 < text.size() && text[i + 1] == U'\n') continue;  // CR LF: one blank
    if (c == U'\r' || c == U'\n' || c == U'\t') {
      out += U' ';
    } else if (c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0)) {
      out += kReplacement;
    } else {
      out += c;
    }
  }
  return out;
}

Buffer::Buffer(std::u32string_view text, size_t cursor) { set(text, cursor); }

Buffer Buffer::from_utf8(std::string_view text) {
  std::u32string cps = base::text::decode(text);
  return Buffer(cps, cps.size());
}

std::string Buffer::utf8() const { return base::text::encode(text_); }

std::string Buffer::text_before_cursor() const {
  return base::text::encode(std::u32string_view(text_).substr(0, cursor_));
}

std::string Buffer::text_after_cursor() const {
  return base::text::encode(std::u32string_view(text_).substr(cursor_));
}

void Buffer::set(std::u32string_view text, size_t cursor) {
  text_ = clean_input(text);
  cursor_ = std::min(cursor, text_.size());
}

void Buffer::insert(std::u32string_view text) {
  std::u32string clean = clean_input(text);
  text_.insert(cursor_, clean);
  cursor_ += clean.size();
}

void Buffer::insert(std::string_view utf8) { insert(base::text::decode(utf8)); }

std::u32string Buffer::delete_before(size_t n) {
  n = std::min(n, cursor_);
  std::u32string gone = text_.substr(cursor_ - n, n);
  text_.erase(cursor_ - n, n);
  cursor_ -= n;
  return gone;
}

std::u32string Buffer::delete_after(size_t n) {
  n = std::min(n, text_.size() - cursor_);
  std::u32string gone = text_.substr(cursor_, n);
  text_.erase(cursor_, n);
  return gone;
}

void Buffer::move_to(size_t pos) { cursor_ = std::min(pos, text_.size()); }

size_t Buffer::word_start_before(size_t pos) const {
  pos = std::min(pos, text_.size());
  while (pos > 0 && !is_word_char(text_[pos - 1])) --pos;
  while (pos > 0 && is_word_char(text_[pos - 1])) --pos;
  return pos;
}

size_t Buffer::word_end_after(size_t pos) const {
  pos = std::min(pos, text_.size());
  while (pos < text_.size() && !is_word_char(text_[pos])) ++pos;
  while (pos < text_.size() && is_word_char(text_[pos])) ++pos;
  return pos;
}

size_t Buffer::blank_word_start_before(size_t pos) const {
  pos = std::min(pos, text_.size());
  while (pos > 0 && is_blank(text_[pos - 1])) --pos;
  while (pos > 0 && !is_blank(text_[pos - 1])) --pos;
  return pos;
}

}  // namespace term::editor
