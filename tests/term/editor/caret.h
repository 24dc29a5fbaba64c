// Lines with a cursor written as one string: "foo^ baz" is "foo baz" with the cursor after
// "foo". Shared by the editor's table tests.
#pragma once

#include <string>
#include <string_view>

#include "base/text.h"
#include "term/editor/buffer.h"

namespace term::editor::testing {

inline Buffer caret(std::string_view s) {
  size_t at = s.find('^');
  std::string text(s);
  if (at == std::string::npos) return Buffer::from_utf8(text);
  text.erase(at, 1);
  std::u32string cps = base::text::decode(text);
  return Buffer(cps, base::text::length(s.substr(0, at)));
}

inline std::string caret(const Buffer& b) {
  return b.text_before_cursor() + "^" + b.text_after_cursor();
}

}  // namespace term::editor::testing
