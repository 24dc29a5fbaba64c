// Key bindings: for a key name, handlers that apply while their filter holds. Bindings
// added here are asked before the editor's own handling of a key.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "term/editor/key.h"

namespace term::editor {

class Editor;
class Buffer;

/// What a handler receives: the key (its name and typed text), the repeat count (1 unless
/// given with Alt and digits) and the editor, for its buffer and completion state.
struct KeyEvent {
  const Key& key;
  int count;
  Editor& editor;

  const std::string& text() const { return key.text; }
  Buffer& buffer() const;
};

using Filter = std::function<bool(const Editor&)>;
using Handler = std::function<void(KeyEvent&)>;

class KeyBindings {
 public:
  /// Binds `handler` to the key named `key`, applying while `filter` holds (always when no
  /// filter is given).
  void add(std::string key, Handler handler, Filter filter = {});
  /// Appends every binding of `other`, after the ones already here.
  void add(const KeyBindings& other);
  /// The first binding of `key`, in the order they were added, whose filter holds.
  const Handler* find(std::string_view key, const Editor& editor) const;
  size_t size() const { return bindings_.size(); }

 private:
  struct Binding {
    std::string key;
    Filter filter;
    Handler handler;
  };
  std::vector<Binding> bindings_;
};

}  // namespace term::editor
