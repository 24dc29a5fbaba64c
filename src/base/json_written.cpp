/*
 * Finds where a value ends by counting brackets and stepping over strings, without checking the
 * grammar.
 */
#include "base/json_written.h"

namespace base::json::written {

std::size_t value_end(std::string_view text, std::size_t at) {
  int depth = 0;
  for (std::size_t i = at; i < text.size(); ++i) {
    char c = text[i];
    if (c == '"') {
      for (++i; text[i] != '"'; ++i) {
        if (text[i] == '\\') ++i;
      }
      if (depth == 0) return i + 1;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      // The container's own bracket ends a bare last value: in [1, 23] from 4, the result is 6.
      if (depth == 0) return i;
      if (--depth == 0) return i + 1;
    } else if (depth == 0 && c == ',') {
      return i;
    }
  }
  return text.size();
}

}  // namespace base::json::written
