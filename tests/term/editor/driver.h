// Drives the editing model with a key script and describes what it holds: the line with its
// cursor, the menu, the submitted line. Shared by the tests of key bindings.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "term/editor/caret.h"
#include "term/editor/editor.h"

namespace term::editor::testing {

struct Driven {
  explicit Driven(EditorConfig config) : editor(std::make_unique<Editor>(std::move(config))) {}

  Driven& type(std::string_view script) {
    for (const Key& k : keys_from_script(script)) editor->handle(k);
    return *this;
  }
  /// The line with "^" at the cursor.
  std::string line() const { return caret(editor->buffer()); }
  /// "closed", or the menu's item count and highlight ("4 none", "2 at 0").
  std::string menu() const {
    const CompletionState* m = editor->completion();
    if (!m) return "closed";
    return std::to_string(m->items().size()) + (m->highlighted() ? " at " + std::to_string(*m->highlighted()) : " none");
  }
  /// The entered line, once the line has ended.
  std::optional<std::string> submitted() const {
    if (!editor->outcome()) return std::nullopt;
    return editor->outcome()->line;
  }

  std::unique_ptr<Editor> editor;
};

}  // namespace term::editor::testing
