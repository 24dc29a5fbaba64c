// JSON text written again in one of our forms straight from the text it was read from, with no
// document built in between: what dump(parse(text), style) gives, at a small part of the cost
// (a notebook of a few megabytes is rewritten before every push).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"

namespace base::json {

/// dump(parse(text), style), byte for byte, where parse() takes the text. Beyond that it reads
/// and writes what Python's json does: integers too large for 64 bits keep every digit, NaN,
/// Infinity and -Infinity stay, numbers beyond a double's range become Infinity or 0.0, and half
/// of a surrogate pair alone stays escaped (ASCII forms only). Returns nothing, having judged
/// nothing, for text it leaves to parse(): anything else that is not strict UTF-8 JSON, a
/// byte-order mark, a repeated key in one object, nesting deeper than 512.
std::optional<std::string> rewrite(std::string_view text, const Style& style);

}  // namespace base::json
