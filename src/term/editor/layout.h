// What the prompt looks like on screen, as rows of styled text and a cursor position: the
// message lines, the input (wrapped), the history suggestion, the right prompt and the menu.
// Pure: the screen writer turns a frame into bytes.
#pragma once

#include <string_view>
#include <vector>

#include "term/editor/buffer.h"
#include "term/editor/completion.h"
#include "term/editor/line_reader.h"
#include "term/terminal.h"
#include "term/text.h"

namespace term::editor {

struct Frame {
  std::vector<Text> rows;
  int cursor_row = 0;
  int cursor_column = 0;

  /// The rows as plain text, one per line (for tests).
  std::string plain() const;
};

/// Everything drawn for one prompt at one moment.
struct View {
  const Fragments& message;
  /// The right prompt as just asked for.
  const Fragments& right;
  const StyleTable& styles;
  const Buffer& buffer;
  /// Drawn dim after the line (the caller passes it only when it applies).
  std::u32string_view suggestion;
  /// The open menu, or none.
  const CompletionState* menu = nullptr;
};

/// Lays the view out for a screen of `size`; `colour` says whether colours will show (the
/// highlighted menu row is drawn in reverse video when they will not).
Frame lay_out(const View& view, WindowSize size, bool colour);

}  // namespace term::editor
