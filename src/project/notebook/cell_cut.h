// Where a notebook's first cell lies in its text as written, so it can be cut out without
// writing the rest anew: someone else's notebook keeps its indentation, line ends and numbers.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace project::notebook {

/// The bytes [begin, end) to cut from a notebook's text to drop the first element of its
/// top-level "cells" list: from that element to the start of the next, or everything between
/// the brackets when it is the only one.
struct CellCut {
  std::size_t begin = 0;
  std::size_t end = 0;
  /// The first element alone, [first, first_end): inside [begin, end).
  std::size_t first = 0;
  std::size_t first_end = 0;
  /// A top-level name is written with an escape: it may spell "cells" where the scan, which
  /// compares names as written, saw another name, and a parse would take that list instead.
  bool escaped_name = false;
};

/// The cut for JSON text shaped as a notebook; nothing when the text has no top-level "cells"
/// list with an element, names "cells" more than once, or is not JSON the scan can follow.
/// The scan does not judge the text: a caller checks the result against a parse.
std::optional<CellCut> first_cell_cut(std::string_view text);

}  // namespace project::notebook
