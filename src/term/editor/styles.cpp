/*
 * Holds the built-in styles and resolves a dotted class against a caller's table with those as
 * fallback.
 */
#include "term/editor/line_reader.h"

namespace term::editor {

const StyleTable& default_styles() {
  static const StyleTable table = [] {
    StyleTable t;
    Style reverse;
    reverse.reverse = true;
    Style dim;
    dim.dim = true;
    t["completion-menu.completion.current"] = reverse;
    t["completion-menu.meta.completion.current"] = reverse;
    t["scrollbar.button"] = reverse;
    t["auto-suggestion"] = dim;
    return t;
  }();
  return table;
}

Style style_for(const StyleTable& table, std::string_view style_class) {
  Style style;
  size_t end = 0;
  while (end != std::string_view::npos && !style_class.empty()) {
    // "a.b.c" is looked up as "a", "a.b" and "a.b.c"; the last search finds no dot, which takes
    // the whole class and ends the loop.
    end = style_class.find('.', end + 1);
    std::string_view prefix = style_class.substr(0, end);
    auto it = table.find(prefix);
    // An entry in the table replaces the default for that same prefix rather than adding to it.
    if (it != table.end()) {
      style = style.combined(it->second);
    } else if (auto d = default_styles().find(prefix); d != default_styles().end()) {
      style = style.combined(d->second);
    }
  }
  return style;
}

}  // namespace term::editor
