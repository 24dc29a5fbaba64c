// Key bindings with filters, exercised the way the shell's slash palette uses them: every
// behaviour the palette relies on, checked on the editing model.
#include <gtest/gtest.h>

#include <thread>

#include "base/text.h"
#include "term/editor/driver.h"
#include "term/editor/editor.h"

namespace term::editor {
namespace {

bool palette_line(std::string_view before) {
  std::string s = base::text::lstrip(before);
  return !s.empty() && s[0] == '/' && s.find(' ') == std::string::npos;
}

// Offers commands for "/query", replacing the slash too; plain words elsewhere.
class PaletteCompleter final : public Completer {
 public:
  std::chrono::milliseconds delay{0};
  std::vector<CompletionItem> complete(const CompletionRequest& r) override {
    if (delay.count() > 0) std::this_thread::sleep_for(delay);
    std::string before = base::text::lstrip(r.text_before_cursor);
    std::vector<CompletionItem> out;
    if (palette_line(before)) {
      for (const char* label : {"dataset", "dataset pull", "execute", "exit"}) {
        if (std::string(label).rfind(before.substr(1), 0) == 0) {
          out.push_back({label, -static_cast<int>(before.size()), "", ItemKind::Palette});
        }
      }
      return out;
    }
    std::string word = before.substr(before.rfind(' ') + 1);
    for (const char* w : {"--json", "--timeout"}) {
      if (std::string(w).rfind(word, 0) == 0) out.push_back({w, -static_cast<int>(word.size()), ""});
    }
    return out;
  }
};

void reopen(Editor& e) {
  if (palette_line(e.buffer().text_before_cursor())) e.start_completion();
}

KeyBindings palette_bindings() {
  auto in_palette = [](const Editor& e) { return palette_line(e.buffer().text_before_cursor()); };
  auto entry_selected = [](const Editor& e) {
    const CompletionState* m = e.completion();
    return m && m->highlighted_item() && m->highlighted_item()->kind == ItemKind::Palette;
  };
  auto open_nothing_selected = [](const Editor& e) {
    const CompletionState* m = e.completion();
    return palette_line(e.buffer().text_before_cursor()) && m && !m->highlighted() && !m->items().empty();
  };
  KeyBindings b;
  b.add("/", [](KeyEvent& ev) {
    ev.buffer().insert(std::string_view("/"));
    reopen(ev.editor);
  });
  b.add("enter", [](KeyEvent& ev) { ev.editor.discard_completion(); }, entry_selected);
  b.add("enter", [](KeyEvent& ev) {
    ev.editor.highlight(0);
    ev.editor.discard_completion();
  }, open_nothing_selected);
  std::string keys = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_";
  for (char k : keys) {
    b.add(std::string(1, k), [](KeyEvent& ev) {
      for (int i = 0; i < ev.count; ++i) ev.buffer().insert(std::string_view(ev.text()));
      reopen(ev.editor);
    }, in_palette);
  }
  b.add("backspace", [](KeyEvent& ev) {
    ev.buffer().delete_before(static_cast<size_t>(ev.count));
    reopen(ev.editor);
  }, in_palette);
  return b;
}

EditorConfig palette_config(std::shared_ptr<PaletteCompleter> completer, bool worker) {
  EditorConfig c;
  c.completer = std::move(completer);
  c.bindings = palette_bindings();
  c.complete_on_worker = worker;
  return c;
}

struct Palette : testing::Driven {
  explicit Palette(bool worker = false, std::chrono::milliseconds delay = {})
      : Palette(std::make_shared<PaletteCompleter>(), worker, delay) {}
  Palette(std::shared_ptr<PaletteCompleter> c, bool worker, std::chrono::milliseconds delay)
      : Driven(palette_config(c, worker)), completer(c) {
    completer->delay = delay;
  }
  Palette& type(std::string_view script) {
    Driven::type(script);
    return *this;
  }
  std::shared_ptr<PaletteCompleter> completer;
};

TEST(PaletteBindings, SlashOpensTheMenuOnlyInThePalettePosition) {
  EXPECT_EQ(Palette().type("/").menu(), "4 none");
  Palette p;
  p.type("execute /");
  EXPECT_EQ(p.menu(), "closed");
  EXPECT_EQ(p.line(), "execute /^");
  EXPECT_EQ(Palette().type("<M-3>/").line(), "/^") << "a count on the slash still inserts one";
}

TEST(PaletteBindings, LettersNarrowAndBackspaceWidens) {
  Palette p;
  p.type("/da");
  EXPECT_EQ(p.menu(), "2 none");
  p.type("<backspace>");
  EXPECT_EQ(p.line(), "/d^");
  EXPECT_EQ(p.menu(), "2 none");
  p.type("<backspace>");
  EXPECT_EQ(p.menu(), "4 none");
  p.type("<backspace>");
  EXPECT_EQ(p.line(), "^");
  EXPECT_EQ(p.menu(), "closed");
  p.type("/<M-3>e");
  EXPECT_EQ(p.line(), "/eee^");
  EXPECT_EQ(p.menu(), "closed") << "nothing matches, so no menu";
}

TEST(PaletteBindings, OffThePaletteKeysBehaveAsUsual) {
  Palette p;
  p.type("execute<backspace>x");
  EXPECT_EQ(p.line(), "executx^");
  EXPECT_EQ(p.menu(), "closed");
}

TEST(PaletteBindings, EnterOnAHighlightedEntryKeepsItOnTheLine) {
  Palette p;
  p.type("/dat<down><down>");
  EXPECT_EQ(p.line(), "dataset pull^");
  p.type("<enter>");
  EXPECT_FALSE(p.submitted().has_value());
  EXPECT_EQ(p.menu(), "closed");
  EXPECT_EQ(p.line(), "dataset pull^");
  p.type(" x<enter>");
  ASSERT_TRUE(p.submitted().has_value());
  EXPECT_EQ(p.editor->outcome()->line, "dataset pull x");
}

TEST(PaletteBindings, EnterWithNothingHighlightedTakesTheFirstEntry) {
  Palette p;
  p.type("/ex<enter>");
  EXPECT_FALSE(p.submitted().has_value());
  EXPECT_EQ(p.line(), "execute^");
  EXPECT_EQ(p.menu(), "closed");
}

TEST(PaletteBindings, EnterOnAnOrdinaryCompletionSubmits) {
  Palette p;
  p.type("push --t<tab>");
  EXPECT_EQ(p.line(), "push --timeout^");
  p.type("<C-u>push --<tab><tab><tab><enter>");
  ASSERT_TRUE(p.submitted().has_value());
  EXPECT_EQ(p.editor->outcome()->line, "push --timeout");
}

TEST(PaletteBindings, EnterOnAPaletteLineWithoutItemsSubmitsIt) {
  Palette p;
  p.type("/zz<enter>");
  ASSERT_TRUE(p.submitted().has_value());
  EXPECT_EQ(p.editor->outcome()->line, "/zz");
}

TEST(PaletteBindings, EscapeClosesTheMenuAndTheNextLetterReopensIt) {
  Palette p;
  p.type("/d<escape>");
  EXPECT_EQ(p.menu(), "closed");
  p.type("a");
  EXPECT_EQ(p.menu(), "2 none");
}

TEST(PaletteBindings, TextAfterTheCursorStaysWhereItIs) {
  Palette p;
  p.type("/d rest<C-a><C-f><C-f>a");
  EXPECT_EQ(p.line(), "/da^ rest");
  EXPECT_EQ(p.menu(), "2 none");
  p.type("<enter>");
  EXPECT_EQ(p.line(), "dataset^ rest");
}

TEST(PaletteBindings, KeysTypedAheadOfASlowWorkerStillFindTheMenu) {
  // Each narrowing key asks the worker again; Enter waits for the newest answer instead of
  // submitting "/exe" as typed.
  Palette p(true, std::chrono::milliseconds(20));
  p.type("/exe<enter>");
  EXPECT_FALSE(p.submitted().has_value());
  EXPECT_EQ(p.line(), "execute^");
}

TEST(PaletteBindings, TheWorkerAnswersWithoutHoldingUpTyping) {
  Palette p(true, std::chrono::milliseconds(20));
  p.type("/d");
  EXPECT_TRUE(p.editor->completion_pending());
  EXPECT_EQ(p.menu(), "closed");
  EXPECT_TRUE(p.editor->wait_for_completion(std::chrono::seconds(10)));
  EXPECT_EQ(p.menu(), "2 none");
  // A stale answer never lands on a line that moved on.
  p.type("x");
  p.editor->discard_completion();
  p.type("<C-a>");
  EXPECT_FALSE(p.editor->collect_completion());
  EXPECT_EQ(p.menu(), "closed");
}

TEST(KeyBindings, FirstBindingWhoseFilterHoldsWinsAndCountsReachHandlers) {
  std::vector<std::string> calls;
  KeyBindings b;
  b.add("x", [&](KeyEvent&) { calls.push_back("never"); }, [](const Editor&) { return false; });
  b.add("x", [&](KeyEvent& e) { calls.push_back("first " + e.text() + " " + std::to_string(e.count)); });
  b.add("x", [&](KeyEvent&) { calls.push_back("second"); });
  EditorConfig c;
  c.bindings = b;
  Editor e(std::move(c));
  for (const Key& k : keys_from_script("<M-4>x")) e.handle(k);
  EXPECT_EQ(calls, (std::vector<std::string>{"first x 4"}));
  EXPECT_EQ(e.buffer().utf8(), "") << "a binding replaces the default handling";
}

}  // namespace
}  // namespace term::editor
