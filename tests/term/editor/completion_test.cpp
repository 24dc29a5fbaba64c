// The completion menu model: Tab, the highlight moving through the items (and writing them
// into the line), and the state key bindings read.
#include <gtest/gtest.h>

#include <thread>

#include "term/editor/caret.h"
#include "term/editor/editor.h"

namespace term::editor {
namespace {

using testing::caret;

// Offers the words that start with the last word typed, replacing it.
class WordCompleter final : public Completer {
 public:
  explicit WordCompleter(std::vector<CompletionItem> words) : words_(std::move(words)) {}
  std::vector<CompletionItem> complete(const CompletionRequest& request) override {
    ++calls;
    last_text = request.text_before_cursor;
    std::string word = request.text_before_cursor.substr(request.text_before_cursor.rfind(' ') + 1);
    std::vector<CompletionItem> out;
    for (CompletionItem item : words_) {
      if (item.text.rfind(word, 0) != 0) continue;
      item.start = -static_cast<int>(word.size());
      out.push_back(item);
    }
    return out;
  }
  int calls = 0;
  std::string last_text;

 private:
  std::vector<CompletionItem> words_;
};

std::vector<CompletionItem> words(std::initializer_list<const char*> texts) {
  std::vector<CompletionItem> out;
  for (const char* t : texts) out.push_back({t, 0, std::string("about ") + t});
  return out;
}

struct Fixture {
  explicit Fixture(std::vector<CompletionItem> items, bool worker = false) {
    completer = std::make_shared<WordCompleter>(std::move(items));
    EditorConfig c;
    c.completer = completer;
    c.complete_on_worker = worker;
    editor = std::make_unique<Editor>(std::move(c));
  }
  void feed(std::string_view script) {
    for (const Key& k : keys_from_script(script)) editor->handle(k);
  }
  std::string line() const { return caret(editor->buffer()); }
  // "closed", "none" (open, nothing highlighted) or the highlighted index.
  std::string selection() const {
    const CompletionState* m = editor->completion();
    if (!m) return "closed";
    return m->highlighted() ? std::to_string(*m->highlighted()) : "none";
  }
  std::shared_ptr<WordCompleter> completer;
  std::unique_ptr<Editor> editor;
};

struct Step {
  const char* key;
  const char* selection;
  const char* line;
};

void run_steps(Fixture& f, std::initializer_list<Step> steps) {
  for (const Step& s : steps) {
    f.feed(s.key);
    EXPECT_EQ(f.selection(), s.selection) << "after " << s.key;
    EXPECT_EQ(f.line(), s.line) << "after " << s.key;
  }
}

TEST(CompletionMenu, TabOpensThenCyclesThroughItemsAndNone) {
  Fixture f(words({"alpha", "beta", "gamma"}));
  f.feed("run ");
  run_steps(f, {
                   {"<tab>", "none", "run ^"},
                   {"<tab>", "0", "run alpha^"},
                   {"<tab>", "1", "run beta^"},
                   {"<S-tab>", "0", "run alpha^"},
                   {"<S-tab>", "none", "run ^"},
                   {"<S-tab>", "2", "run gamma^"},
                   {"<down>", "none", "run ^"},
                   {"<down>", "0", "run alpha^"},
                   {"<C-n>", "1", "run beta^"},
                   {"<up>", "0", "run alpha^"},
                   {"<C-p>", "none", "run ^"},
                   {"<M-2><down>", "1", "run beta^"},
                   {"<escape>", "closed", "run beta^"},
               });
}

TEST(CompletionMenu, TabPutsAUniqueItemOrTheCommonPartOnTheLine) {
  Fixture f(words({"dataset", "datasets", "delete"}));
  run_steps(f, {
                   {"del", "closed", "del^"},
                   {"<tab>", "closed", "delete^"},
                   {"<C-u>da", "closed", "da^"},
                   {"<tab>", "closed", "dataset^"},
                   {"<tab>", "none", "dataset^"},
                   {"<tab>", "0", "dataset^"},
                   {"<tab>", "1", "datasets^"},
               });
}

TEST(CompletionMenu, NothingToOfferRingsTheBell) {
  Fixture f(words({"alpha"}));
  f.feed("zz<tab>");
  EXPECT_EQ(f.selection(), "closed");
  EXPECT_TRUE(f.editor->take_bell());
}

TEST(CompletionMenu, ChangingTheTextOrMovingTheCursorClosesTheMenu) {
  const Step after_text[] = {{"x", "closed", "betax^"}};
  const Step after_move[] = {{"<left>", "closed", "bet^a"}};
  const Step after_backspace[] = {{"<backspace>", "closed", "bet^"}};
  for (const auto* steps : {after_text, after_move, after_backspace}) {
    Fixture f(words({"alpha", "beta"}));
    f.feed("<tab><tab><tab>");
    ASSERT_EQ(f.selection(), "1");
    f.feed(steps[0].key);
    EXPECT_EQ(f.selection(), steps[0].selection) << steps[0].key;
    EXPECT_EQ(f.line(), steps[0].line) << steps[0].key;
  }
}

TEST(CompletionMenu, PageKeysMoveAScreenfulAndStopAtTheEnds) {
  std::vector<CompletionItem> many;
  for (int i = 0; i < 20; ++i) many.push_back({"w" + std::to_string(100 + i), 0, ""});
  Fixture f(many);
  f.feed("<tab>");  // "w1" is common to all, so it is inserted
  run_steps(f, {
                   {"<tab>", "none", "w1^"},
                   {"<pagedown>", "7", "w107^"},
                   {"<pagedown>", "15", "w115^"},
                   {"<pagedown>", "19", "w119^"},
                   {"<pageup>", "11", "w111^"},
                   {"<M-9><pageup>", "0", "w100^"},
               });
}

TEST(CompletionMenu, TheCompleterSeesOnlyTheTextBeforeTheCursor) {
  Fixture f(words({"alpha", "apex"}));
  f.feed("x a rest<C-a><C-f><C-f><C-f>");
  f.editor->start_completion();
  EXPECT_EQ(f.completer->last_text, "x a");
  f.editor->highlight(1);
  EXPECT_EQ(f.line(), "x apex^ rest");
}

TEST(CompletionMenu, StateForKeyBindings) {
  Fixture f(words({"alpha", "beta"}));
  f.feed("go ");
  f.editor->start_completion();  // without a selection, even for a single answer
  const CompletionState* menu = f.editor->completion();
  ASSERT_TRUE(menu);
  EXPECT_EQ(menu->items().size(), 2u);
  EXPECT_FALSE(menu->highlighted_item());

  f.editor->highlight(1);
  EXPECT_EQ(f.line(), "go beta^");
  EXPECT_EQ(f.editor->completion()->highlighted_item()->text, "beta");
  EXPECT_EQ(f.editor->completion()->highlighted_item()->meta, "about beta");

  f.editor->discard_completion();
  EXPECT_EQ(f.selection(), "closed");
  EXPECT_EQ(f.line(), "go beta^") << "discarding leaves the line as it is";

  f.editor->start_completion({.select_first = true});
  EXPECT_EQ(f.selection(), "0") << "a menu asked for opens even for a single item";
  EXPECT_EQ(f.line(), "go beta^");
}

TEST(CompletionMenu, AFailingCompleterOffersNothing) {
  struct Failing final : Completer {
    std::vector<CompletionItem> complete(const CompletionRequest&) override { throw std::runtime_error("boom"); }
  };
  EditorConfig c;
  c.completer = std::make_shared<Failing>();
  c.complete_on_worker = false;
  Editor e(std::move(c));
  e.handle(Key::named("tab"));
  EXPECT_FALSE(e.completion());
  EXPECT_FALSE(e.outcome());
}

TEST(CompletionState, ApplyItemAndCommonPart) {
  Buffer b = caret("ls ~/da^ x");
  EXPECT_EQ(caret(apply_item(b, {"data/", -2, ""})), "ls ~/data/^ x");
  EXPECT_EQ(caret(apply_item(b, {"X", -99, ""})), "X^ x") << "a start before the line is clamped";
  EXPECT_EQ(caret(apply_item(b, {"\x1b[2Jz", 0, ""})), "ls ~/da\xEF\xBF\xBD[2Jz^ x");

  EXPECT_EQ(common_part(b, {{"data", -2, ""}, {"dash", -2, ""}}), U"");
  EXPECT_EQ(common_part(b, {{"datab", -2, ""}, {"datac", -2, ""}}), U"ta");
  EXPECT_EQ(common_part(b, {{"zzz", -2, ""}, {"zzy", -2, ""}}), U"") << "items that change what is typed";
}

}  // namespace
}  // namespace term::editor
