/*
 * Cleans text down to a single row, and builds styled prompt lines by cutting fragments at line
 * feeds and passing each piece through one_line().
 */
#include "term/editor/safe_text.h"

#include "term/sanitize.h"

namespace term::editor {

std::string one_line(std::string_view text) {
  std::string clean = sanitize(text, {.keep_sgr = false, .keep_newlines = false});
  for (char& c : clean) {
    if (c == '\t') c = ' ';
  }
  return clean;
}

std::vector<Text> fragment_lines(const Fragments& fragments, const StyleTable& styles) {
  std::vector<Text> lines(1);
  for (const Fragment& fragment : fragments) {
    Style style = style_for(styles, fragment.style_class);
    std::string_view rest = fragment.text;
    while (true) {
      // The cut comes before the cleaning, which would drop the line feeds. "a\n" gives "a" and an
      // empty line, and the next fragment continues on that last line.
      size_t nl = rest.find('\n');
      std::string_view part = rest.substr(0, nl);
      if (!part.empty()) lines.back().append(one_line(part), style);
      if (nl == std::string_view::npos) break;
      lines.emplace_back();
      rest.remove_prefix(nl + 1);
    }
  }
  return lines;
}

}  // namespace term::editor
