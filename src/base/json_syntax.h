// Where JSON text first leaves the grammar, worded for the person who has to mend the file:
// what was expected, and at which line, column and character, the way Python's json module
// words it (the form users of notebooks know from Jupyter and pip).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace base::json {

/// "Expecting ',' delimiter: line 15 column 11 (char 301)": the first place where `text` (valid
/// UTF-8) is not strict JSON, or a number in it beyond a double's range. Nothing when the text
/// keeps to the grammar throughout.
std::optional<std::string> syntax_error(std::string_view text);

/// The double Python's json reads for `number`, a number as JSON's grammar writes it: the
/// nearest one, or infinity (with its sign) for one too large and zero for one too small. An
/// infinite reading is what makes a number beyond a double's range no JSON.
double number_value(std::string_view number);

}  // namespace base::json
