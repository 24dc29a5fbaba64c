// Inline markup: "[bold green]done[/bold green]", "[/]" closes the latest open style,
// "\[" is a literal bracket and "\\" a literal backslash. A bracketed word that is no style
// (such as "[tovrin]") and a closing tag with nothing to close print as typed.
#pragma once

#include <string>
#include <string_view>

#include "term/text.h"

namespace term {

/// Styled text from markup; never fails.
Text parse_markup(std::string_view markup);

/// `text` made safe to embed in markup: every "\" becomes "\\" and every "[" becomes "\[",
/// so brackets print literally and a trailing backslash cannot escape a closing tag.
std::string escape_markup(std::string_view text);

/// `markup` without its tags and escapes (what it shows, unstyled).
std::string strip_markup(std::string_view markup);

}  // namespace term
