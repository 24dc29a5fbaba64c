// Reading a parameter's value from a typed word or an outside default; failures are usage
// errors that name the parameter.
#pragma once

#include <string>

#include "base/json.h"
#include "cli/param.h"

namespace cli {

/// The value of one typed word for `p` (for a repeatable option: one element's text).
/// Integers follow Python's int(), reals Python's float(); choices match exactly; paths are
/// checked as declared and passed on as typed.
Value convert(const Param& p, const std::string& word);
/// The value of an outside default (text, number, bool or list) for `p`.
Value convert_json(const Param& p, const base::Json& value);

}  // namespace cli
