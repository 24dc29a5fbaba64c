// A horizontal rule across a width, optionally with a title in its middle.
#pragma once

#include <cstddef>

#include "term/text.h"

namespace term {

/// One line of `width` columns: "─" runs in `line_style` on both sides of the title, which
/// keeps its own styles and has a blank on each side; a title too wide is cut with "…".
/// An empty title gives an unbroken line.
Text rule(const Text& title, size_t width, const Style& line_style = {});

}  // namespace term
