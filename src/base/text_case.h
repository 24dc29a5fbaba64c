// Unicode lower-casing with Python's str.lower() rules, for names built from user text
// (kernel and dataset slugs).
#pragma once

#include <string>
#include <string_view>

namespace base::text {

/// Python's str.lower(): the full Unicode lower-case mapping of every code point ("É" → "é",
/// "İ" → "i̇"), with a capital sigma at the end of a word becoming "ς". Ill-formed UTF-8 bytes
/// come out as U+FFFD.
std::string lower(std::string_view utf8);

}  // namespace base::text
