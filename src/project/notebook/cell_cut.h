// Where a notebook's cells lie in its text as written, so some can be cut out without writing
// the rest anew: someone else's notebook keeps its indentation, line ends and numbers.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace project::notebook {

/// The bytes [begin, end) of one value as written.
struct Span {
  std::size_t begin = 0;
  std::size_t end = 0;
};

/// The elements of a notebook text's top-level "cells" list as written.
struct CellSpans {
  /// Just past the list's "[" and at its "]"; both 0 when the text has no "cells" member.
  std::size_t open = 0;
  std::size_t close = 0;
  std::vector<Span> cells;
  /// A top-level name is written with an escape: it may spell "cells" where the scan, which
  /// compares names as written, saw another name, and a parse would take that list instead.
  bool escaped_name = false;
};

/// The cells of JSON text shaped as a notebook (none when it has no top-level "cells");
/// nothing when "cells" is named more than once, is no list, or the text is not JSON the scan
/// can follow. The scan does not judge the text: a caller checks what it cuts against a parse.
std::optional<CellSpans> cell_spans(std::string_view text);

/// What the scan finds of one member of a JSON object.
struct MemberSpan {
  std::optional<Span> value;  ///< nothing when the object has no member of that name
  bool escaped_name = false;  ///< as CellSpans::escaped_name, for the object's names
};

/// The member `name` of the object opening at `at`; nothing when no object opens there, the
/// scan cannot follow it to its closing brace, or it names `name` more than once.
std::optional<MemberSpan> member_span(std::string_view text, std::size_t at, std::string_view name);

/// `text` without the cells of `spans` at the places `drop` (ascending): each with the
/// separator after it, the last with the one before it, everything between the brackets when
/// none is kept.
std::string cut_cells(std::string_view text, const CellSpans& spans, const std::vector<std::size_t>& drop);

}  // namespace project::notebook
