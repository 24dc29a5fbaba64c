#include "term/sanitize.h"

#include <optional>

#include "base/escape_sequence.h"
#include "base/text.h"
#include "base/unicode.h"

namespace term {
namespace {

constexpr unsigned char ESC = 0x1B;

using base::escape::c1_at;

// The length of the bidirectional formatting control encoded at `i`, or 0.
size_t bidi_control_at(std::string_view s, size_t i) {
  auto byte = [&](size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u; };
  if (byte(0) == 0xD8 && byte(1) == 0x9C) return 2;  // U+061C
  if (byte(0) != 0xE2) return 0;
  const unsigned b1 = byte(1), b2 = byte(2);
  if (b1 == 0x80 && (b2 == 0x8E || b2 == 0x8F || (b2 >= 0xAA && b2 <= 0xAE))) return 3;  // U+200E/F, U+202A..E
  if (b1 == 0x81 && b2 >= 0xA6 && b2 <= 0xA9) return 3;                                    // U+2066..9
  return 0;
}

// The length of the format character (general category Cf) encoded at `i`, or 0.
size_t format_char_at(std::string_view s, size_t i) {
  if (static_cast<unsigned char>(s[i]) < 0xC2) return 0;
  size_t next = i;
  const std::optional<char32_t> cp = base::text::next_code_point(s, next);
  return cp && base::unicode::is_format(*cp) ? next - i : 0;
}

// The characters a terminal does not show that the options remove: of the format characters,
// all or the bidirectional ones.
size_t dropped_format_at(std::string_view s, size_t i, const SanitizeOptions& options) {
  if (options.drop_format_chars) return format_char_at(s, i);
  return options.drop_bidi_controls ? bidi_control_at(s, i) : 0;
}

// The length of U+2028 or U+2029 encoded at `i`, or 0.
size_t separator_at(std::string_view s, size_t i) {
  return i + 2 < s.size() && static_cast<unsigned char>(s[i]) == 0xE2 && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
                 (static_cast<unsigned char>(s[i + 2]) == 0xA8 || static_cast<unsigned char>(s[i + 2]) == 0xA9)
             ? 3
             : 0;
}

bool marks_breaks(const SanitizeOptions& options) { return options.mark_line_breaks && !options.keep_newlines; }

bool is_dropped_control(unsigned char c, const SanitizeOptions& options) {
  if (c == '\t') return options.tabs_as_spaces;
  if (c == '\n') return !options.keep_newlines;
  return c < 0x20 || c == 0x7F;
}

}  // namespace

bool is_clean(std::string_view text, const SanitizeOptions& options) {
  if (!base::text::valid_utf8(text)) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (is_dropped_control(c, options) || c1_at(text, i)) return false;
    if (dropped_format_at(text, i, options) != 0) return false;
    if (marks_breaks(options) && separator_at(text, i) != 0) return false;
  }
  return true;
}

std::string sanitize(std::string_view text, const SanitizeOptions& options) {
  if (is_clean(text, options)) return std::string(text);
  std::string valid = base::text::to_valid_utf8(text);
  std::string_view s = valid;
  std::string out;
  out.reserve(s.size());
  bool kept_sgr = false;
  size_t inside_to = 0;  // a sequence dropped up to here: the breaks and tabs a terminal runs in it stay
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (i < inside_to && c != '\n' && c != '\r' && c != '\t') {
      ++i;
      continue;
    }
    if (i >= inside_to && (c == ESC || c1_at(s, i))) {
      const base::escape::Sequence seq = base::escape::sequence_at(s, i);
      if (seq.sgr && options.keep_sgr) {
        // An 8-bit CSI is rewritten in its 7-bit form so every terminal reads it alike.
        out += "\x1b[";
        size_t body = i + 2;
        out.append(s.substr(body, seq.end - body));
        kept_sgr = true;
      }
      if (seq.sgr || seq.string) {
        i = seq.end;
      } else {
        inside_to = seq.end;
        ++i;
      }
      continue;
    }
    if (size_t n = dropped_format_at(s, i, options)) {
      i += n;
      continue;
    }
    if (marks_breaks(options) && (c == '\n' || c == '\r')) {
      out += LINE_BREAK_MARK;
      i += c == '\r' && i + 1 < s.size() && s[i + 1] == '\n' ? 2 : 1;
      continue;
    }
    if (size_t n = marks_breaks(options) ? separator_at(s, i) : 0) {
      out += LINE_BREAK_MARK;
      i += n;
      continue;
    }
    if (c == '\t' && options.tabs_as_spaces) {
      out += ' ';
    } else if (!is_dropped_control(c, options)) {
      out.push_back(static_cast<char>(c));
    }
    ++i;
  }
  if (kept_sgr && options.reset_after_sgr) out += "\x1b[0m";
  return out;
}

std::string single_line(std::string_view text) {
  return sanitize(text, {.keep_newlines = false,
                         .mark_line_breaks = true,
                         .drop_bidi_controls = true,
                         .drop_format_chars = true,
                         .tabs_as_spaces = true});
}

std::string strip_sgr(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) == ESC && i + 1 < text.size() && text[i + 1] == '[') {
      const base::escape::Sequence seq = base::escape::csi_at(text, i + 2);
      if (seq.sgr) {
        i = seq.end;
        continue;
      }
    }
    out.push_back(text[i]);
    ++i;
  }
  return out;
}

}  // namespace term
