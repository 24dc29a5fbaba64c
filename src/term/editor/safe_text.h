// Text from elsewhere made fit for one row of the prompt, the menu or a suggestion.
#pragma once

#include <string>
#include <string_view>

#include "term/editor/line_reader.h"
#include "term/text.h"

namespace term::editor {

/// `text` without control characters or escape sequences (line feeds included; a tab
/// becomes a blank), so nothing drawn can move the cursor or change the terminal.
std::string one_line(std::string_view text);

/// Prompt fragments as lines of styled text; "\n" inside a fragment starts a new line.
std::vector<Text> fragment_lines(const Fragments& fragments, const StyleTable& styles);

}  // namespace term::editor
