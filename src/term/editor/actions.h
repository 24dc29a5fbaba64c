// The editor's own handling of keys: the usual Emacs-style keys, history, suggestions and
// the completion menu. Asked when no key binding applies.
#pragma once

#include "term/editor/key.h"

namespace term::editor {

class Editor;

/// Does what `key` does by default, `count` times where repeating makes sense. Printable
/// keys and pastes insert their text; false for a key the editor has no use for.
bool run_default_action(Editor& editor, const Key& key, int count);

}  // namespace term::editor
