// Text helpers with Python's semantics where the program's behaviour depends on them,
// and UTF-8 handling. Text is UTF-8 in std::string throughout the program.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace base::text {

/// True when the bytes are well-formed UTF-8 (no overlongs, surrogates or values above U+10FFFF).
bool valid_utf8(std::string_view bytes);
/// Throws base::UnicodeDecodeError naming the first bad byte's offset when the bytes are not UTF-8.
void require_utf8(std::string_view bytes);
/// Decodes the sequence at `i` and moves `i` past it; nothing (moving past one byte) when it is
/// ill-formed.
std::optional<char32_t> next_code_point(std::string_view s, size_t& i);
/// The bytes with every ill-formed sequence replaced by U+FFFD.
std::string to_valid_utf8(std::string_view bytes);
/// to_valid_utf8 in place: a text that is UTF-8 already stays as it is, uncopied.
void make_valid_utf8(std::string& text);
/// The bytes with every byte of an ill-formed sequence written as Python writes an undecodable
/// byte ("\\xe9"), so a name that is not UTF-8 can be shown as it is.
std::string escape_ill_formed(std::string_view bytes);
/// The code points of valid UTF-8 (ill-formed bytes decode as U+FFFD).
std::u32string decode(std::string_view utf8);
/// UTF-8 bytes of the code points.
std::string encode(std::u32string_view cps);
void append_utf8(std::string& out, char32_t cp);
/// Number of code points (Python's len()).
size_t length(std::string_view utf8);

/// Python's str.isspace() for one code point.
bool is_space(char32_t cp);
/// Python's str.strip() / lstrip() / rstrip() with no argument (Unicode white space).
std::string strip(std::string_view s);
std::string lstrip(std::string_view s);
std::string rstrip(std::string_view s);
/// Where lstrip() would start `s`: the offset of its first code point that is not white space
/// (s.size() when none is), found without copying `s`.
std::size_t first_non_space(std::string_view s);
/// Python's str.split() with no argument: runs of white space separate, ends trimmed.
std::vector<std::string> split_whitespace(std::string_view s);
/// Python's str.splitlines(keepends).
std::vector<std::string> splitlines(std::string_view s, bool keepends = false);
/// ASCII-only lower/upper casing (enough wherever the program compares keywords).
std::string lower_ascii(std::string_view s);
std::string upper_ascii(std::string_view s);

bool starts_with(std::string_view s, std::string_view prefix);
bool ends_with(std::string_view s, std::string_view suffix);
/// Splits on every occurrence of `sep` (Python's str.split(sep)).
std::vector<std::string> split(std::string_view s, std::string_view sep);
std::string join(const std::vector<std::string>& parts, std::string_view sep);
/// Replaces every occurrence of `from` (not empty) with `to`.
std::string replace_all(std::string_view s, std::string_view from, std::string_view to);

/// Python's int(text) for base 10: surrounding white space, an optional sign,
/// digits with single underscores between them. Nothing on failure or overflow.
std::optional<long long> parse_int(std::string_view s);
/// Python's float(text): also "inf", "nan", "infinity" in any case. Nothing on failure.
std::optional<double> parse_float(std::string_view s);

/// "%.{decimals}f" of the exact binary value, rounded half to even as printf does; locale-free.
std::string fixed(double value, int decimals);

/// The 64-bit FNV-1a hash of `text` as 16 lower-case hex digits: a short name that stays the
/// same for the same text, never a proof of anything.
std::string fnv1a_hex(std::string_view text);

}  // namespace base::text
