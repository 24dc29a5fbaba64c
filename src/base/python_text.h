// Values shown as Python shows them: the program's texts were first written by a Python
// program, and people and scripts rely on their exact form.
#pragma once

#include <string>
#include <string_view>

#include "base/json.h"

namespace base::python {

/// Python's truth value of a JSON value: false, null, a number equal to zero, "", [] and {}
/// are false; everything else (the text "false" included) is true.
bool truthy(const Json& value);

/// Python's str() of a JSON value: text as it is, None/True/False, numbers as Python writes
/// them, containers in their one-line JSON form.
std::string str(const Json& value);

/// Python's repr() of a JSON value: text quoted as repr() quotes it, anything else as str().
std::string literal(const Json& value);

/// Python's repr() of a str: single quotes unless the text holds ' and no ",
/// backslash escapes for the quote, \\, \t \n \r, and every other character Python does not
/// print (controls, format characters, separators but the blank, unassigned) as \xNN,
/// \uNNNN or \UNNNNNNNN.
std::string repr(std::string_view s);

/// Python's repr() of a float: shortest round-trip digits, ".0" for whole values, "inf"/"nan".
std::string float_repr(double value);

/// "True" or "False".
inline const char* bool_text(bool value) { return value ? "True" : "False"; }

}  // namespace base::python
