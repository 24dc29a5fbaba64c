#include "term/editor/actions.h"

#include <string_view>
#include <unordered_map>

#include "term/editor/editor.h"

namespace term::editor {
namespace {

using Action = void (*)(Editor&, int);

void move_by(Editor& e, long delta) {
  Buffer& b = e.buffer();
  long to = static_cast<long>(b.cursor()) + delta;
  b.move_to(to < 0 ? 0 : static_cast<size_t>(to));
}

void forward_or_accept(Editor& e, int count) {
  if (e.buffer().at_end() && e.accept_suggestion()) return;
  move_by(e, count);
}

void end_or_accept(Editor& e, int) {
  if (e.buffer().at_end() && e.accept_suggestion()) return;
  e.buffer().move_to(e.buffer().text().size());
}

void word_back(Editor& e, int count) {
  for (int i = 0; i < count; ++i) e.buffer().move_to(e.buffer().word_start_before(e.buffer().cursor()));
}

void word_forward(Editor& e, int count) {
  for (int i = 0; i < count; ++i) e.buffer().move_to(e.buffer().word_end_after(e.buffer().cursor()));
}

void kill_to(Editor& e, size_t pos) {
  Buffer& b = e.buffer();
  if (pos < b.cursor()) e.kill(b.delete_before(b.cursor() - pos));
  else if (pos > b.cursor()) e.kill(b.delete_after(pos - b.cursor()));
}

void transpose(Editor& e, int) {
  Buffer& b = e.buffer();
  std::u32string text = b.text();
  size_t at = b.cursor();
  if (text.size() < 2 || at == 0) return e.ring_bell();
  if (at == text.size()) --at;  // at the end, the last two characters swap
  std::swap(text[at - 1], text[at]);
  b.set(text, at + 1);
}

void menu_step_or(Editor& e, int count, void (Editor::*history)(int)) {
  if (const CompletionState* menu = e.completion()) {
    e.highlight(menu->step(count));
  } else {
    (e.*history)(count < 0 ? -count : count);
  }
}

void menu_page(Editor& e, int pages) {
  const CompletionState* menu = e.completion();
  if (!menu || menu->items().empty()) return;
  long last = static_cast<long>(menu->items().size()) - 1;
  long at = menu->highlighted() ? static_cast<long>(*menu->highlighted()) : (pages > 0 ? -1 : last + 1);
  long to = std::clamp(at + pages * static_cast<long>(kMenuRows), 0L, last);
  e.highlight(static_cast<size_t>(to));
}

void complete_or_step(Editor& e, int count) {
  if (const CompletionState* menu = e.completion()) {
    e.highlight(menu->step(count));
  } else {
    e.start_completion({.insert_common_part = true});
  }
}

const std::unordered_map<std::string_view, Action>& table() {
  static const std::unordered_map<std::string_view, Action> actions = {
      {"enter", [](Editor& e, int) { e.submit(); }},
      {"C-j", [](Editor& e, int) { e.submit(); }},
      {"C-c", [](Editor& e, int) { e.interrupt(); }},
      {"C-d", [](Editor& e, int n) {
         if (e.buffer().empty()) e.end_of_input();
         else e.buffer().delete_after(static_cast<size_t>(n));
       }},
      {"C-a", [](Editor& e, int) { e.buffer().move_to(0); }},
      {"home", [](Editor& e, int) { e.buffer().move_to(0); }},
      {"C-e", end_or_accept},
      {"end", end_or_accept},
      {"C-b", [](Editor& e, int n) { move_by(e, -n); }},
      {"left", [](Editor& e, int n) { move_by(e, -n); }},
      {"C-f", forward_or_accept},
      {"right", forward_or_accept},
      {"M-b", word_back},
      {"C-left", word_back},
      {"M-f", word_forward},
      {"C-right", word_forward},
      {"backspace", [](Editor& e, int n) { e.buffer().delete_before(static_cast<size_t>(n)); }},
      {"C-h", [](Editor& e, int n) { e.buffer().delete_before(static_cast<size_t>(n)); }},
      {"delete", [](Editor& e, int n) { e.buffer().delete_after(static_cast<size_t>(n)); }},
      {"C-k", [](Editor& e, int) { kill_to(e, e.buffer().text().size()); }},
      {"C-u", [](Editor& e, int) { kill_to(e, 0); }},
      {"C-w", [](Editor& e, int n) {
         for (int i = 0; i < n; ++i) kill_to(e, e.buffer().blank_word_start_before(e.buffer().cursor()));
       }},
      {"M-backspace", [](Editor& e, int n) {
         for (int i = 0; i < n; ++i) kill_to(e, e.buffer().word_start_before(e.buffer().cursor()));
       }},
      {"M-d", [](Editor& e, int n) {
         for (int i = 0; i < n; ++i) kill_to(e, e.buffer().word_end_after(e.buffer().cursor()));
       }},
      {"C-y", [](Editor& e, int n) { e.yank(n); }},
      {"C-t", transpose},
      {"C-_", [](Editor& e, int) { e.undo(); }},
      {"C-l", [](Editor& e, int) { e.request(TerminalRequest::ClearScreen); }},
      {"C-z", [](Editor& e, int) { e.request(TerminalRequest::Suspend); }},
      {"tab", complete_or_step},
      {"S-tab", [](Editor& e, int n) { complete_or_step(e, -n); }},
      {"up", [](Editor& e, int n) { menu_step_or(e, -n, &Editor::history_back); }},
      {"C-p", [](Editor& e, int n) { menu_step_or(e, -n, &Editor::history_back); }},
      {"down", [](Editor& e, int n) { menu_step_or(e, n, &Editor::history_forward); }},
      {"C-n", [](Editor& e, int n) { menu_step_or(e, n, &Editor::history_forward); }},
      {"pageup", [](Editor& e, int n) { menu_page(e, -n); }},
      {"pagedown", [](Editor& e, int n) { menu_page(e, n); }},
      {"escape", [](Editor& e, int) { e.discard_completion(); }},
      {"C-g", [](Editor& e, int) { e.discard_completion(); }},
  };
  return actions;
}

}  // namespace

bool run_default_action(Editor& editor, const Key& key, int count) {
  if (key.name == "paste") {
    editor.buffer().insert(std::string_view(key.text));
    return true;
  }
  auto it = table().find(key.name);
  if (it != table().end()) {
    it->second(editor, count);
    return true;
  }
  if (!key.text.empty() && key.text == key.name) {
    std::string text;
    for (int i = 0; i < count; ++i) text += key.text;
    editor.buffer().insert(std::string_view(text));
    return true;
  }
  return false;
}

}  // namespace term::editor
