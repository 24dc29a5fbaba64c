// Character classes as Python 3.11 sees them (Unicode 14), for text the program shows or
// compares the way its Python-shaped texts require.
#pragma once

#include <string_view>

namespace base::unicode {

/// Python's str.isprintable() for one code point: false for controls, format characters,
/// surrogates, private-use and unassigned code points, and separators other than the blank.
bool is_printable(char32_t cp);
/// Python's str.isalnum() for one code point: a letter or a number of any script.
bool is_alnum(char32_t cp);
/// A format character (general category Cf): zero-width joiners and spaces, bidirectional
/// controls, the byte-order mark, tags; none of them takes a place on the screen.
bool is_format(char32_t cp);
/// A code point a terminal draws nothing of its own for: a format character, a combining mark
/// (a variation selector among them), another default-ignorable code point, or U+FFFD, which
/// stands for bytes that were no text.
bool is_unseen(char32_t cp);
/// Whether `text` is UTF-8 in which every code point is drawn as it is: no control (but tab and
/// line feed, C1 controls included) and nothing is_unseen names.
bool all_seen(std::string_view text);

}  // namespace base::unicode
