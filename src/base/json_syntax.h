// Where JSON text first leaves the grammar, worded for the person who has to mend the file:
// what was expected, and at which line, column and character, the way Python's json module
// words it (the form users of notebooks know from Jupyter and pip).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace base::json {

/// "Expecting ',' delimiter: line 15 column 11 (char 301)": the first place where `text` (valid
/// UTF-8) is not strict JSON, or a number in it beyond a double's range. Nothing when the text
/// keeps to the grammar throughout.
std::optional<std::string> syntax_error(std::string_view text);

/// "line 15 column 11 (char 301)" for the byte at `offset`: lines counted by line feeds,
/// columns and characters by code points, from 1 and 0.
std::string text_position(std::string_view text, std::size_t offset);

}  // namespace base::json
