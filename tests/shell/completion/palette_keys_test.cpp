// The palette's key bindings on the editing model, with the shell's own completer behind
// them: keys go in, the line and the menu are looked at.
#include <gtest/gtest.h>

#include "fixture.h"
#include "shell/completion/completer.h"
#include "term/editor/driver.h"

namespace shell::completion {
namespace {

using completion_test::shipped;

term::editor::EditorConfig shell_config(bool worker) {
  term::editor::EditorConfig c;
  c.completer = make_completer(shipped());
  c.bindings = make_palette_key_bindings();
  c.complete_on_worker = worker;
  return c;
}

// An editor built the way the shell builds its own.
struct Shell : term::editor::testing::Driven {
  explicit Shell(bool worker = false) : Driven(shell_config(worker)) {}
  Shell& type(std::string_view script) {
    Driven::type(script);
    return *this;
  }
};

TEST(PaletteKeys, SlashOpensEveryEntryOnlyWhereTheFirstWordStarts) {
  EXPECT_EQ(Shell().type("/").menu(), "40 none");
  EXPECT_EQ(Shell().type("  /").menu(), "40 none");
  Shell after;
  after.type("execute /");
  EXPECT_EQ(after.line(), "execute /^");
  EXPECT_EQ(after.menu(), "closed");
  EXPECT_EQ(Shell().type("<M-3>/").line(), "/^") << "a count on the slash still types one";
}

TEST(PaletteKeys, TypingNarrowsAndBackspaceWidens) {
  Shell s;
  s.type("/da");
  EXPECT_EQ(s.menu(), "12 none");
  s.type("<backspace><backspace>");
  EXPECT_EQ(s.line(), "/^");
  EXPECT_EQ(s.menu(), "40 none");
  s.type("<backspace>");
  EXPECT_EQ(s.line(), "^");
  EXPECT_EQ(s.menu(), "closed");
  s.type("/<M-3>a");
  EXPECT_EQ(s.line(), "/aaa^");
  s.type("<C-u>/st<M-2>a");
  EXPECT_EQ(s.line(), "/staa^");
  EXPECT_EQ(s.menu(), "closed") << "nothing matches";
  s.type("<backspace>");
  EXPECT_EQ(s.menu(), "3 none") << "status, dataset status, auth --status";
}

TEST(PaletteKeys, OffThePaletteTheKeysTypeAndDeleteAsUsual) {
  Shell s;
  s.type("execute<backspace>x");
  EXPECT_EQ(s.line(), "executx^");
  EXPECT_EQ(s.menu(), "closed");
}

TEST(PaletteKeys, EnterPutsTheChosenCommandOnTheLineWithoutRunningIt) {
  Shell arrowed;
  arrowed.type("/dat<down><down>");
  EXPECT_EQ(arrowed.line(), "dataset attach^");
  arrowed.type("<enter>");
  EXPECT_FALSE(arrowed.submitted());
  EXPECT_EQ(arrowed.menu(), "closed");
  arrowed.type(" o/k<enter>");
  EXPECT_EQ(arrowed.submitted(), "dataset attach o/k");

  Shell first;
  first.type("/exe<enter>");
  EXPECT_FALSE(first.submitted());
  EXPECT_EQ(first.line(), "execute^");
  EXPECT_EQ(first.type(" --timeout 600<enter>").submitted(), "execute --timeout 600");
}

TEST(PaletteKeys, EnterSubmitsAfterOrdinaryCompletionAndOnAnEmptyPalette) {
  Shell tab;
  tab.type("runtime <tab><tab>");
  EXPECT_EQ(tab.line(), "runtime add^");
  EXPECT_EQ(tab.type("<enter>").submitted(), "runtime add");
  EXPECT_EQ(Shell().type("/zz<enter>").submitted(), "/zz");
}

TEST(PaletteKeys, EscapePutsTheLineBackAsItWasBeforeTheSlash) {
  struct Row {
    const char* keys;
    const char* line;
  } rows[] = {
      {"/d<escape>", "^"},
      {"  /da<escape>", "  ^"},
      {"/dat<down><down><escape>", "^"},  // the highlighted entry written into the line goes too
      {"/staa<escape>", "^"},             // nothing matches: the menu is closed, the slash is not
      {"run<C-a>/<escape>", "^run"},
      {"/d --dir x<C-a><C-f><C-f><escape>", "^ --dir x"},
      {"execute /<escape>", "execute /^"},  // no palette: Escape leaves the line alone
  };
  for (const auto& r : rows) {
    Shell s;
    s.type(r.keys);
    EXPECT_EQ(s.line(), r.line) << r.keys;
    EXPECT_EQ(s.menu(), "closed") << r.keys;
  }
  Shell s;
  EXPECT_EQ(s.type("/ex<escape>exit<enter>").submitted(), "exit");
}

TEST(PaletteKeys, TextAfterTheCursorStaysWhereItIs) {
  Shell s;
  s.type("/d --dir x<C-a><C-f><C-f>a");
  EXPECT_EQ(s.line(), "/da^ --dir x");
  EXPECT_EQ(s.menu(), "12 none");
  s.type("<enter>");
  EXPECT_EQ(s.line(), "dataset^ --dir x");
}

TEST(PaletteKeys, OnTheWorkerThreadKeysTypedAheadStillFindTheMenu) {
  Shell s(/*worker=*/true);
  s.type("/pul<enter>");
  EXPECT_FALSE(s.submitted());
  EXPECT_EQ(s.line(), "pull^");
}

}  // namespace
}  // namespace shell::completion
