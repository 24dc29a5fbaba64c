// The editing model fed keys, no terminal: each row is a line with its cursor, the keys
// typed, and the line that results.
#include <gtest/gtest.h>

#include "term/editor/editor.h"
#include "term/editor/caret.h"

namespace term::editor {
namespace {

using testing::caret;

EditorConfig plain_config() {
  EditorConfig c;
  c.complete_on_worker = false;
  return c;
}

void feed(Editor& e, std::string_view script) {
  for (const Key& k : keys_from_script(script)) e.handle(k);
}

std::string edit(std::string_view start, std::string_view script) {
  Editor e(plain_config());
  e.buffer() = caret(start);
  feed(e, script);
  return caret(e.buffer());
}

struct EditRow {
  const char* name;
  const char* start;
  const char* keys;
  const char* expected;
};

TEST(Editing, EmacsKeys) {
  const EditRow rows[] = {
      {"typing", "^", "abc", "abc^"},
      {"typing in the middle", "foo^ baz", " bar", "foo bar^ baz"},
      {"start and end", "ab^cd", "<C-a>x<C-e>y", "xabcdy^"},
      {"home and end", "ab^cd", "<home>x<end>y", "xabcdy^"},
      {"back and forward", "abc^", "<C-b><left>x<C-f><right>", "axbc^"},
      {"word back", "ls foo/bar^", "<M-b>", "ls foo/^bar"},
      {"word back twice", "ls foo/bar^", "<M-b><C-left>", "ls ^foo/bar"},
      {"word forward", "^ls foo/bar", "<M-f><C-right>", "ls foo^/bar"},
      {"backspace", "abc^d", "<backspace>", "ab^d"},
      {"backspace at start", "^abc", "<backspace>", "^abc"},
      {"delete", "a^bc", "<delete>", "a^c"},
      {"ctrl-d deletes on a line", "a^bc", "<C-d>", "a^c"},
      {"kill to end", "foo^ bar", "<C-k>", "foo^"},
      {"kill to start", "foo ^bar", "<C-u>", "^bar"},
      {"kill blank word", "ls foo/bar^", "<C-w>", "ls ^"},
      {"kill word", "ls foo/bar^", "<M-backspace>", "ls foo/^"},
      {"kill word forward", "^foo bar", "<M-d>", "^ bar"},
      {"yank", "foo^ bar", "<C-k><C-y><C-y>", "foo bar bar^"},
      {"transpose", "ab^c", "<C-t>", "acb^"},
      {"transpose at end", "abc^", "<C-t>", "acb^"},
      {"undo", "abc^", "<backspace><backspace><C-_>", "ab^"},
      {"undo all", "abc^", "x<C-u><C-_><C-_>", "abc^"},
      {"escape leaves the line", "ab^c", "<escape>", "ab^c"},
      {"unknown keys insert nothing", "ab^", "<f5><C-@><C-]>", "ab^"},
  };
  for (const EditRow& row : rows) EXPECT_EQ(edit(row.start, row.keys), row.expected) << row.name;
}

TEST(Editing, RepeatCounts) {
  const EditRow rows[] = {
      {"count on a letter", "^", "<M-3>a", "aaa^"},
      {"digits go on with a count", "^", "<M-1>2x", "xxxxxxxxxxxx^"},
      {"count on backspace", "abcd^", "<M-2><backspace>", "ab^"},
      {"count on a move", "abcd^", "<M-3><left>x", "ax^bcd"},
      {"count is used once", "^", "<M-2>ab", "aab^"},
      {"count on a word kill", "a b c d^", "<M-2><C-w>", "a b ^"},
      {"digits without a count type", "^", "12", "12^"},
  };
  for (const EditRow& row : rows) EXPECT_EQ(edit(row.start, row.keys), row.expected) << row.name;
}

TEST(Editing, WideAndCombinedCharactersAreSingleCodePoints) {
  EXPECT_EQ(edit("日本^語", "<backspace>"), "日^語");
  EXPECT_EQ(edit("^é", "<C-f>x"), "éx^");
}

TEST(Editing, PastedTextIsCleanedButNeverCut) {
  Editor e(plain_config());
  e.handle(Key::paste(std::string("ls\tfoo\0bar\r\nbaz\x1b[31m", 20)));
  // A NUL or an escape cannot cut the line short or reach the screen: each shows as U+FFFD.
  EXPECT_EQ(e.buffer().utf8(), "ls foo\xEF\xBF\xBD" "bar baz\xEF\xBF\xBD[31m");
  e.handle(Key::named("enter"));
  ASSERT_TRUE(e.outcome());
  EXPECT_EQ(e.outcome()->line.size(), std::string("ls foo\xEF\xBF\xBD" "bar baz\xEF\xBF\xBD[31m").size());
}

TEST(Editing, OutcomesOfALine) {
  struct Case {
    const char* name;
    const char* keys;
    ReadResult expected;
  };
  const Case cases[] = {
      {"enter", "push<enter>", ReadResult::entered("push")},
      {"blank enter", "<enter>", ReadResult::entered("")},
      {"ctrl-j", "ls<C-j>", ReadResult::entered("ls")},
      {"ctrl-c discards", "push --dir x<C-c>", ReadResult::interrupt()},
      {"ctrl-d on an empty line", "<C-d>", ReadResult::end_of_input()},
      {"ctrl-d after deleting", "ab<C-a><C-d><C-d><C-d>", ReadResult::end_of_input()},
  };
  for (const Case& c : cases) {
    Editor e(plain_config());
    feed(e, c.keys);
    ASSERT_TRUE(e.outcome()) << c.name;
    EXPECT_EQ(*e.outcome(), c.expected) << c.name;
  }
}

TEST(Editing, KeysAfterTheOutcomeChangeNothingUntilANewLineBegins) {
  Editor e(plain_config());
  feed(e, "ab<enter>cd");
  EXPECT_EQ(e.outcome()->line, "ab");
  e.begin();
  EXPECT_FALSE(e.outcome());
  EXPECT_EQ(caret(e.buffer()), "^");
}

TEST(Editing, TerminalRequestsAndBell) {
  Editor e(plain_config());
  e.handle(Key::named("C-l"));
  EXPECT_EQ(e.take_request(), TerminalRequest::ClearScreen);
  EXPECT_EQ(e.take_request(), TerminalRequest::None);
  e.handle(Key::named("C-z"));
  EXPECT_EQ(e.take_request(), TerminalRequest::Suspend);
  e.handle(Key::named("f9"));
  EXPECT_TRUE(e.take_bell());
  EXPECT_FALSE(e.take_bell());
}

TEST(Buffer, CleanInputTable) {
  struct Case {
    std::u32string in, out;
  };
  const Case cases[] = {
      {U"plain", U"plain"},
      {U"a\tb", U"a b"},
      {U"a\r\nb\rc\nd", U"a b c d"},
      {std::u32string(U"a\0b", 3), U"a\uFFFDb"},
      {U"\x1b[2J", U"\uFFFD[2J"},
      {U"\x7f\x85", U"\uFFFD\uFFFD"},
  };
  for (const Case& c : cases) EXPECT_EQ(clean_input(c.in), c.out);
}

}  // namespace
}  // namespace term::editor
