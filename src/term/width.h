// How many terminal columns text takes. Our own tables (Unicode 14), so the answer never
// depends on the C library's locale.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace term {

/// Columns one code point takes: 0 for combining and format marks (and controls, which never
/// reach a terminal unsanitised), 2 for East Asian wide and fullwidth characters, else 1.
int char_width(char32_t cp);

/// Columns UTF-8 text takes (ill-formed bytes count as U+FFFD, one column).
size_t display_width(std::string_view utf8);
size_t display_width(std::u32string_view cps);

/// The longest prefix of `utf8` that fits in `columns`; zero-width marks stay with the
/// character before them.
std::string cut_to_width(std::string_view utf8, size_t columns);

/// `utf8` unchanged when it fits in `columns`, else cut so that "…" fits after it.
std::string ellipsize(std::string_view utf8, size_t columns);

/// `utf8` followed by blanks up to `columns` (never cut).
std::string pad_right(std::string_view utf8, size_t columns);

}  // namespace term
