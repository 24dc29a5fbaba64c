// Character classes as Python 3.11 sees them (Unicode 14), for text the program shows or
// compares the way its Python-shaped texts require.
#pragma once

namespace base::unicode {

/// Python's str.isprintable() for one code point: false for controls, format characters,
/// surrogates, private-use and unassigned code points, and separators other than the blank.
bool is_printable(char32_t cp);
/// Python's str.isalnum() for one code point: a letter or a number of any script.
bool is_alnum(char32_t cp);
/// The lower-case ASCII letter or digit a code point stands for once its accents are taken off
/// (canonical decomposition: "É" and "é" give 'e', "A" gives 'a'); 0 for any other code point,
/// "ß", "ø" and "-" among them.
char base_letter(char32_t cp);
/// The combining diacritical marks (U+0300 to U+036F): the accents a decomposed name carries
/// after its letters.
bool is_combining_diacritic(char32_t cp);

}  // namespace base::unicode
