#include <string>
#include <string_view>

#include "shell/completion/completer.h"
#include "shell/completion/palette.h"
#include "term/editor/editor.h"

namespace shell::completion {

using term::editor::Buffer;
using term::editor::Editor;
using term::editor::KeyEvent;

namespace {

// The keys that narrow an open palette, each bound on its own: a catch-all binding would
// outrank every other single key for as long as a line starts with a slash.
constexpr std::string_view kPaletteKeys = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_";

bool in_the_palette(const Editor& editor) { return opens_palette(editor.buffer().text_before_cursor()); }

// Opens the menu again (nothing highlighted, the query left on the line) on a palette line.
void reopen(Editor& editor) {
  if (in_the_palette(editor)) editor.start_completion();
}

// The palette line the open menu started from: the line before an entry was highlighted into
// it, or the line itself. Nothing when the line is no palette line.
const Buffer* palette_line(const Editor& editor) {
  if (const auto* menu = editor.completion(); menu && opens_palette(menu->original().text_before_cursor())) {
    return &menu->original();
  }
  return in_the_palette(editor) ? &editor.buffer() : nullptr;
}

// `line` as it was before its slash: the slash and the query typed after it go (the slash is
// the first thing before the cursor that is no blank), what follows the cursor stays.
Buffer before_slash(const Buffer& line) {
  const std::u32string& text = line.text();
  size_t slash = 0;
  while (slash < line.cursor() && (text[slash] == U' ' || text[slash] == U'\t')) ++slash;
  return Buffer(text.substr(0, slash) + text.substr(line.cursor()), slash);
}

}  // namespace

term::editor::KeyBindings make_palette_key_bindings() {
  const term::editor::ItemKind palette_kind = palette_completion_class();
  // Whether the palette is open is read off the line and the menu at every key: no flag to
  // forget when a menu closes some other way.
  auto entry_is_selected = [palette_kind](const Editor& editor) {
    const auto* menu = editor.completion();
    return menu && menu->highlighted_item() && menu->highlighted_item()->kind == palette_kind;
  };
  auto open_with_nothing_selected = [](const Editor& editor) {
    if (!in_the_palette(editor)) return false;
    const auto* menu = editor.completion();
    return menu && !menu->highlighted() && !menu->items().empty();
  };

  term::editor::KeyBindings bindings;
  bindings.add(std::string(PALETTE_PREFIX), [](KeyEvent& event) {
    event.buffer().insert(PALETTE_PREFIX);  // one slash, whatever the count
    reopen(event.editor);
  });
  // Highlighting already wrote the entry into the line: close the menu, run nothing.
  bindings.add("enter", [](KeyEvent& event) { event.editor.discard_completion(); }, entry_is_selected);
  bindings.add("enter", [](KeyEvent& event) {
    event.editor.highlight(0);
    event.editor.discard_completion();
  }, open_with_nothing_selected);
  // Leaving the palette leaves no slash behind for the next word typed to run as "/word".
  bindings.add("escape", [](KeyEvent& event) {
    const Buffer restored = before_slash(*palette_line(event.editor));
    event.editor.discard_completion();
    event.buffer() = restored;
  }, [](const Editor& editor) { return palette_line(editor) != nullptr; });
  for (char key : kPaletteKeys) {
    bindings.add(std::string(1, key), [](KeyEvent& event) {
      for (int i = 0; i < event.count; ++i) event.buffer().insert(std::string_view(event.text()));
      reopen(event.editor);
    }, in_the_palette);
  }
  for (const char* key : {"backspace", "C-h"}) {
    bindings.add(key, [](KeyEvent& event) {
      event.buffer().delete_before(static_cast<size_t>(event.count));
      reopen(event.editor);
    }, in_the_palette);
  }
  return bindings;
}

}  // namespace shell::completion
