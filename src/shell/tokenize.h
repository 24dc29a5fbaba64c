// The shell's own word splitter. Nothing escapes anything, so Windows paths keep their
// backslashes; a quote opens a quoted run only where a value can begin (a word's start or
// straight after "="), so `--message="a b"` stays one word.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace shell::repl {

/// The white space that separates words: the code points of category Zs or of bidirectional
/// class WS, B or S (tab to carriage return, U+001C–U+001F, the blank, U+0085, U+00A0,
/// U+1680, U+2000–U+200A, U+2028, U+2029, U+202F, U+205F, U+3000). Zero-width ones are not.
bool is_white_space(char32_t cp);
/// `text` without the white space above at either end.
std::string strip_white_space(std::string_view text);
/// The runs of `text` between white space, quotes and all.
std::vector<std::string> split_white_space(std::string_view text);

/// The words of a typed line. A line that ends inside a quoted run prints
/// "Unbalanced quotes — No closing quotation." as an error line and gives no words.
std::vector<std::string> tokenize(std::string_view line);

/// `token` without one surrounding pair of matching quotes (" or '), else unchanged.
std::string strip_quotes(std::string_view token);

namespace detail {
/// The splitting rule; throws base::ValueError("No closing quotation") for an open quote.
std::vector<std::string> split(std::string_view line);
}  // namespace detail

}  // namespace shell::repl
