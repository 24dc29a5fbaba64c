#include "term/editor/bindings.h"

#include "term/editor/editor.h"

namespace term::editor {

Buffer& KeyEvent::buffer() const { return editor.buffer(); }

void KeyBindings::add(std::string key, Handler handler, Filter filter) {
  bindings_.push_back({std::move(key), std::move(filter), std::move(handler)});
}

void KeyBindings::add(const KeyBindings& other) {
  bindings_.insert(bindings_.end(), other.bindings_.begin(), other.bindings_.end());
}

const Handler* KeyBindings::find(std::string_view key, const Editor& editor) const {
  for (const Binding& b : bindings_) {
    if (b.key == key && (!b.filter || b.filter(editor))) return &b.handler;
  }
  return nullptr;
}

}  // namespace term::editor
