#include "base/slugify.h"

#include "base/html_references.h"
#include "base/icu.h"
#include "base/text.h"

namespace base {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool kept(char c) { return (c >= 'a' && c <= 'z') || is_digit(c) || c == '-'; }

// Runs of "'" become one "-" before anything else, so that "Don't" keeps its two words.
std::u32string quotes_parted(std::u32string_view text) {
  std::u32string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != U'\'') {
      out += text[i];
    } else if (i == 0 || text[i - 1] != U'\'') {
      out += U'-';
    }
  }
  return out;
}

// The decoded text lower-cased, every character beyond ASCII decomposed first; what stays
// beyond ASCII becomes a character no slug keeps.
std::string folded(std::u32string_view text) {
  std::string out;
  for (char32_t cp : text) {
    for (char32_t part : icu::decompose(cp)) {
      if (part >= U'A' && part <= U'Z') part += U'a' - U'A';
      out += part < 0x80 ? static_cast<char>(part) : '\x7f';
    }
  }
  return out;
}

}  // namespace

bool short_kernel_slug(std::string_view slug) { return text::length(slug) < KERNEL_NAME_MIN; }

bool short_kernel_title(std::string_view title) { return !title.empty() && text::length(title) < KERNEL_NAME_MIN; }

std::string slugify(std::string_view title) {
  const std::string read = icu::ascii_reading(quotes_parted(text::decode(title)));
  const std::string lower = folded(html::decode_references(std::u32string(read.begin(), read.end())));
  std::string bare;  // without the quotes the reading and the references made
  for (char c : lower) {
    if (c != '\'') bare += c;
  }
  std::string slug;
  for (std::size_t i = 0; i < bare.size(); ++i) {
    const char c = bare[i];
    if (c == ',' && i > 0 && is_digit(bare[i - 1]) && i + 1 < bare.size() && is_digit(bare[i + 1])) continue;
    const char kept_char = kept(c) ? c : '-';
    if (kept_char == '-' && (slug.empty() || slug.back() == '-')) continue;
    slug += kept_char;
  }
  while (!slug.empty() && slug.back() == '-') slug.pop_back();
  return slug;
}

}  // namespace base
