// The markup parser: any text parses; escaped text reads back as itself; styles typed in
// brackets only ever become colour sequences; cutting and wrapping keep to their widths.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "term/markup.h"
#include "term/text.h"
#include "term/width.h"

namespace {

// True when every ESC in `s` starts "ESC [ digits/';' m".
bool only_sgr(std::string_view s) {
  for (size_t i = s.find('\x1b'); i != std::string_view::npos; i = s.find('\x1b', i + 1)) {
    if (i + 1 >= s.size() || s[i + 1] != '[') return false;
    size_t j = i + 2;
    while (j < s.size() && ((s[j] >= '0' && s[j] <= '9') || s[j] == ';')) ++j;
    if (j >= s.size() || s[j] != 'm') return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t columns = data[0] % 24;
  std::string_view markup = fuzz::as_text(data + 1, size - 1);

  term::Text text = term::parse_markup(markup);
  FUZZ_CHECK(term::strip_markup(markup) == text.plain(), "strip and parse disagree on " + fuzz::printable(markup));

  term::Text literal = term::parse_markup(term::escape_markup(markup));
  FUZZ_CHECK(literal.plain() == markup, "escaped text did not read back: " + fuzz::printable(markup));
  for (const auto& span : literal.spans()) {
    FUZZ_CHECK(span.style.empty(), "escaped text got a style: " + fuzz::printable(markup));
  }

  // What the user typed carries no ESC of its own here, so every ESC rendered comes from a style.
  if (markup.find('\x1b') == std::string_view::npos) {
    for (auto depth : {term::ColorDepth::Mono, term::ColorDepth::Standard, term::ColorDepth::Extended,
                       term::ColorDepth::TrueColor}) {
      std::string shown = text.render(depth);
      FUZZ_CHECK(only_sgr(shown), "a style rendered more than colour: " + fuzz::printable(shown));
    }
    FUZZ_CHECK(text.render(term::ColorDepth::None) == text.plain(), "colourless rendering is not the plain text");
  }

  const std::string plain = text.plain();
  FUZZ_CHECK(term::display_width(term::cut_to_width(plain, columns)) <= columns,
             "cut_to_width overran on " + fuzz::printable(plain));
  FUZZ_CHECK(term::display_width(term::ellipsize(plain, columns)) <= columns,
             "ellipsize overran on " + fuzz::printable(plain));
  FUZZ_CHECK(term::display_width(term::pad_right(plain, columns)) >= columns,
             "pad_right fell short on " + fuzz::printable(plain));
  FUZZ_CHECK(text.cut(columns).width() <= columns, "cut overran its width on " + fuzz::printable(markup));
  FUZZ_CHECK(text.ellipsized(columns).width() <= columns, "ellipsis overran its width on " + fuzz::printable(markup));
  for (const auto& line : text.wrap(columns)) {
    // A character wider than the whole width still takes a line of its own.
    FUZZ_CHECK(line.width() <= std::max<size_t>(columns, 2), "a wrapped line overran on " + fuzz::printable(markup));
    FUZZ_CHECK(line.plain().find('\n') == std::string::npos, "a wrapped line holds a line feed");
  }
  return 0;
}
