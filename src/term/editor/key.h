// One key press as the editor sees it: a name to look bindings up by, and the text it types.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace term::editor {

/// Key names: a printable key is named by its character ("a", "A", "/", " ", "é");
/// control keys are "C-a" … "C-z", "C-@", "C-_" and the like; Alt (or an Escape prefix) adds
/// "M-" ("M-b", "M-backspace", "M-3"); modified arrows read "C-left", "M-right", "S-up".
/// Named keys: "enter", "tab", "S-tab", "backspace", "delete", "insert", "escape", "up",
/// "down", "left", "right", "home", "end", "pageup", "pagedown", "f1" … "f12", and "paste"
/// for a bracketed paste (its text is what was pasted).
struct Key {
  std::string name;
  /// What the key types: the character of a printable key, the pasted text of "paste",
  /// empty for every other key.
  std::string text;

  /// A printable key: name and text are the character.
  static Key typed(std::string_view character) {
    return {std::string(character), std::string(character)};
  }
  static Key named(std::string_view name) { return {std::string(name), {}}; }
  static Key paste(std::string text) { return {"paste", std::move(text)}; }

  friend bool operator==(const Key&, const Key&) = default;
};

/// Keys from a compact script for tests and benchmarks: plain characters type themselves,
/// "<name>" is a named key ("<enter>", "<C-a>", "<M-3>"), and "<<" is a literal "<".
std::vector<Key> keys_from_script(std::string_view script);

}  // namespace term::editor
