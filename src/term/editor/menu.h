// The completion menu drawn as rows: the item column, the meta column, a highlighted row and a
// scroll bar when the items do not all fit.
#pragma once

#include <vector>

#include "term/editor/completion.h"
#include "term/editor/line_reader.h"
#include "term/text.h"

namespace term::editor {

struct MenuPlace {
  /// Column where the completed word starts; the menu is moved left if it would not fit.
  int indent = 0;
  /// Screen width; the menu keeps off the last column.
  int columns = 80;
  /// Rows the menu may take at most.
  size_t rows = kMenuRows;
  /// Colours may be shown; without them the highlighted row is drawn in reverse video.
  bool colour = true;

};

/// The menu's rows, each starting at column 0 (blank up to the menu's left edge).
std::vector<Text> menu_rows(const CompletionState& menu, const MenuPlace& place, const StyleTable& styles);

}  // namespace term::editor
