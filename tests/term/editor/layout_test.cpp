// Frames drawn for a prompt, compared as pictures; and the bytes of the screen writer played
// on a model terminal.
#include "term/editor/layout.h"

#include <gtest/gtest.h>

#include "support/pty.h"
#include "term/editor/caret.h"
#include "term/editor/screen.h"
#include "term/width.h"

namespace term::editor {
namespace {

using testing::caret;

const Fragments kBoxPrompt = {{"box", "╭────────╮"}, {"", "\n"}, {"box", "│ "}, {"arrow", "> "}};

StyleTable table() {
  StyleTable t;
  t["box"] = *Style::parse("#5f6b60");
  t["completion-menu.completion.current"] = *Style::parse("bold #ffffff on #1f6f8b");
  return t;
}

struct Scene {
  Fragments message = kBoxPrompt;
  Fragments right;
  StyleTable styles = table();
  Buffer buffer;
  std::u32string suggestion;
  std::optional<CompletionState> menu;
  WindowSize size{30, 24};
  bool colour = true;

  Frame frame() const {
    View v{message, right, styles, buffer, suggestion, menu ? &*menu : nullptr};
    return lay_out(v, size, colour);
  }
};

TEST(Layout, TwoLinePromptWithTheInputOnItsLastLine) {
  Scene s;
  s.buffer = caret("ls -l^a");
  Frame f = s.frame();
  EXPECT_EQ(f.plain(), "╭────────╮\n│ > ls -la\n");
  EXPECT_EQ(f.cursor_row, 1);
  EXPECT_EQ(f.cursor_column, 9);
  EXPECT_EQ(f.rows[0].spans()[0].style, table()["box"]);
}

TEST(Layout, RightPromptEndsOneColumnShortAndGivesWayToTheInput) {
  Scene s;  // 30 columns: " train " takes columns 22 to 28
  s.right = {{"rprompt", " train "}};
  auto with_right = [](const std::string& input) {
    return "╭────────╮\n" + pad_right("│ > " + input, 22) + " train \n";
  };
  s.buffer = caret("push^");
  EXPECT_EQ(s.frame().plain(), with_right("push"));
  EXPECT_EQ(s.frame().rows[1].width(), 29u);

  s.buffer = caret("push --dir folder^");  // a blank is left before the right prompt
  EXPECT_EQ(s.frame().plain(), with_right("push --dir folder"));
  s.buffer = caret("push --dir folders^");
  EXPECT_EQ(s.frame().plain(), "╭────────╮\n│ > push --dir folders\n");
  s.buffer = caret("push^");
  s.suggestion = U" --dir folders";
  EXPECT_EQ(s.frame().plain(), "╭────────╮\n│ > push --dir folders\n") << "a suggestion reaches it too";
}

TEST(Layout, LongInputWrapsAndTheCursorFollows) {
  Scene s;
  s.size = {10, 24};
  s.message = {{"", "> "}};
  s.buffer = caret("abcdefghij^klm");
  Frame f = s.frame();
  EXPECT_EQ(f.plain(), "> abcdefgh\nijklm\n");
  EXPECT_EQ(f.cursor_row, 1);
  EXPECT_EQ(f.cursor_column, 2);

  s.buffer = caret("abcdefgh^");  // the row is full: the cursor starts the next one
  f = s.frame();
  EXPECT_EQ(f.plain(), "> abcdefgh\n\n");
  EXPECT_EQ(f.cursor_row, 1);
  EXPECT_EQ(f.cursor_column, 0);

  s.buffer = caret("abcdefg日^");  // a wide character never splits across rows
  EXPECT_EQ(s.frame().plain(), "> abcdefg\n日\n");
}

TEST(Layout, SuggestionIsDimAfterTheInput) {
  Scene s;
  s.buffer = caret("exe^");
  s.suggestion = U"cute";
  Frame f = s.frame();
  EXPECT_EQ(f.plain(), "╭────────╮\n│ > execute\n");
  const Span& last = f.rows[1].spans().back();
  EXPECT_EQ(last.text, "cute");
  EXPECT_TRUE(last.style.dim.value_or(false));
  EXPECT_EQ(f.cursor_column, 7);
}

TEST(Layout, MenuBelowTheWordWithMetaColumnAndScrollbar) {
  Scene s;
  s.size = {40, 24};
  s.message = {{"", "> "}};
  std::vector<CompletionItem> items;
  for (const char* w : {"dataset", "delete", "deploy", "describe", "diff", "doctor", "down", "drop", "dump", "dye"}) {
    items.push_back({w, -1, std::string("about ") + w});
  }
  s.buffer = caret("run d^");
  s.menu.emplace(s.buffer, items);
  s.buffer = s.menu->highlight(9);
  Frame f = s.frame();
  auto row = [](const std::string& w) {
    return std::string(6, ' ') + " " + pad_right(w, 8) + " " + " " + pad_right("about " + w, 14) + " " + " ";
  };
  // The menu starts under the word's first letter and shows the last eight items.
  EXPECT_EQ(f.rows.size(), 9u);
  EXPECT_EQ(f.rows[0].plain(), "> run dye");
  EXPECT_EQ(f.rows[1].plain(), row("deploy"));
  EXPECT_EQ(f.rows[8].plain(), row("dye"));
  const Text& current = f.rows[8];
  EXPECT_EQ(current.spans()[1].style, table()["completion-menu.completion.current"]);
  // The scroll bar's thumb sits at the bottom.
  EXPECT_EQ(f.rows[1].spans().back().style, style_for(s.styles, "scrollbar.background"));
  EXPECT_EQ(f.rows[8].spans().back().style, style_for(s.styles, "scrollbar.button"));
}

TEST(Layout, MenuKeepsToTheScreen) {
  Scene s;
  s.size = {20, 4};
  s.message = {{"", "> "}};
  s.buffer = caret("aaaaaaaaaaaaa^");
  s.menu.emplace(s.buffer, std::vector<CompletionItem>{{"x1", 0, "m"}, {"x2", 0, "m"}, {"x3", 0, "m"}, {"x4", 0, "m"}});
  Frame f = s.frame();
  ASSERT_EQ(f.rows.size(), 4u) << "three rows are left for the menu";
  for (size_t r = 1; r < f.rows.size(); ++r) EXPECT_LE(f.rows[r].width(), 19u);
}

TEST(Layout, WithoutColourTheHighlightIsReverseVideo) {
  Scene s;
  s.colour = false;
  s.message = {{"", "> "}};
  s.buffer = caret("^");
  s.menu.emplace(s.buffer, std::vector<CompletionItem>{{"a", 0, ""}, {"b", 0, ""}});
  s.buffer = s.menu->highlight(1);
  Frame f = s.frame();
  EXPECT_TRUE(f.rows[2].spans().back().style.reverse.value_or(false));
  EXPECT_FALSE(f.rows[1].spans().back().style.reverse.value_or(false));
}

TEST(Layout, OutsideTextIsDrawnWithoutControlSequences) {
  Scene s;
  s.message = {{"box", "\x1b]0;title\x07top"}, {"", "\n"}, {"", "\x1b[2J> "}};
  s.right = {{"", "\x1b[31mred\tx"}};
  s.buffer = caret("^");
  s.suggestion = U"\x1b[1A";
  s.menu.emplace(s.buffer, std::vector<CompletionItem>{{"ok", 0, "\x1b[6n meta"}, {"x\r\ny", 0, ""}});
  s.size = {60, 24};
  Frame f = s.frame();
  std::string bytes;
  for (const Text& row : f.rows) bytes += row.render(ColorDepth::TrueColor);
  EXPECT_EQ(f.plain().find('\x1b'), std::string::npos) << f.plain();
  EXPECT_EQ(f.plain().find('\r'), std::string::npos);
  EXPECT_EQ(bytes.find("\x1b]"), std::string::npos);
  EXPECT_EQ(bytes.find("\x1b[2J"), std::string::npos);
  EXPECT_NE(f.plain().find("red x"), std::string::npos);
}

// ---- the screen writer, played on a model terminal ----

TEST(ScreenWriter, RedrawsInPlaceWhereverThePromptSits) {
  testing_support::VirtualScreen screen(20, 6);
  screen.feed("earlier output\r\n");
  ScreenWriter w;
  Scene s;
  s.size = {20, 6};
  s.message = {{"", "top\n> "}};
  s.buffer = caret("ab^");
  screen.feed(w.draw(s.frame(), ColorDepth::TrueColor));
  EXPECT_EQ(screen.text(), "earlier output\ntop\n> ab");
  EXPECT_EQ(screen.cursor_row(), 2);
  EXPECT_EQ(screen.cursor_column(), 4);

  s.buffer = caret("a^");
  s.menu.emplace(s.buffer, std::vector<CompletionItem>{{"alpha", -1, ""}, {"apex", -1, ""}});
  screen.feed(w.draw(s.frame(), ColorDepth::TrueColor));
  EXPECT_EQ(screen.text(), "earlier output\ntop\n> a\n   alpha\n   apex");
  EXPECT_EQ(screen.cursor_row(), 2);
  EXPECT_EQ(screen.cursor_column(), 3);

  s.menu.reset();
  screen.feed(w.finish(s.frame(), ColorDepth::TrueColor));
  EXPECT_EQ(screen.text(), "earlier output\ntop\n> a");
  EXPECT_EQ(screen.cursor_row(), 3);
  EXPECT_EQ(screen.cursor_column(), 0);
}

TEST(ScreenWriter, KeepsItsPlaceWhenTheFrameScrollsTheScreen) {
  testing_support::VirtualScreen screen(20, 4);
  screen.feed("1\r\n2\r\n3\r\n");
  ScreenWriter w;
  Scene s;
  s.size = {20, 4};
  s.message = {{"", "> "}};
  s.buffer = caret("^");
  s.menu.emplace(s.buffer, std::vector<CompletionItem>{{"x", 0, ""}, {"y", 0, ""}, {"z", 0, ""}});
  screen.feed(w.draw(s.frame(), ColorDepth::None));
  EXPECT_EQ(screen.text(), ">\n   x\n   y\n   z");
  EXPECT_EQ(screen.cursor_row(), 0);
  s.buffer = caret("q^");
  s.menu.reset();
  screen.feed(w.draw(s.frame(), ColorDepth::None));
  EXPECT_EQ(screen.text(), "> q");
  screen.feed(w.clear());
  EXPECT_EQ(screen.text(), "");
}

}  // namespace
}  // namespace term::editor
