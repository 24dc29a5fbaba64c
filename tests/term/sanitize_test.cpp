/*
 * Pins down which bytes of outside text may reach a terminal. sanitize drops controls and whole
 * escape sequences, with options that keep colours or drop line feeds; is_clean judges text by the
 * same kind of options; single_line goes further and makes every line break visible; strip_sgr
 * takes out colour alone. The tables feed one input at a time and compare the complete output, so
 * a sequence read one byte too short or too long shows up as a stray or missing letter.
 */
#include "term/sanitize.h"

#include <gtest/gtest.h>

namespace {

// The name is printed when a case fails, since the strings themselves hold unprintable bytes.
struct Case {
  const char* name;
  std::string in;
  std::string out;
};

TEST(Sanitize, RemovesControlsAndEscapeSequences) {
  // Some literals are split after a hex escape because \x takes in every hex digit that follows:
  // "\x07after" would read 07af as one value. The letters around a sequence mark where it ends. In
  // "a\x1b[12\nb" the line feed is kept and b is consumed as the final byte, leaving "a\n"; an OSC
  // ends at BEL, but a device control string runs on to its ST.
  const Case cases[] = {
      {"clean text untouched", "Epoch 3/10 — loss 0.25 [ok]", "Epoch 3/10 — loss 0.25 [ok]"},
      {"tab and line feed kept", "a\tb\nc", "a\tb\nc"},
      {"carriage return and bell", "50%\r100%\a", "50%100%"},
      {"colour removed by default", "\x1b[31mred\x1b[0m", "red"},
      {"cursor movement", "x\x1b[2Jy\x1b[10;1H", "xy"},
      {"window title by OSC with BEL", "\x1b]0;pwned\x07" "after", "after"},
      {"clipboard write by OSC with ST", "\x1b]52;c;ZXZpbA==\x1b\\after", "after"},
      {"device control string", "a\x1bPq#0;2;0;0;0\x1b\\b", "ab"},
      {"two-byte escapes", "a\x1b" "7b\x1b(Bc\x1b" "c", "abc"},
      {"unterminated OSC swallows the rest", "ok\x1b]0;title", "ok"},
      {"lone escape at the end", "end\x1b", "end"},
      {"C1 CSI as a code point", "a\u009B2Jb", "ab"},
      {"C1 OSC as a code point", "a\u009D0;t\u009Cb", "ab"},
      {"other C1 controls", "a\u0085b\u0080c", "abc"},
      {"DEL", "a\x7f" "b", "ab"},
      {"ill-formed UTF-8 replaced", "a\xff" "b", "a\uFFFDb"},
      {"a line feed inside a CSI runs, its final byte goes with it", "a\x1b[12\nb", "a\n"},
      // Read as a terminal's parser reads them, neither shorter nor longer.
      {"BEL inside a colour change", "a\x1b[3\a1mb", "ab"},
      {"a parameter after an intermediate", "a\x1b[1!2mb", "ab"},
      {"SOH inside an escape with an intermediate", "a\x1b(\x01" "Bb", "ab"},
      {"a DCS goes on past BEL", "a\x1bPq\azz\x1b\\b", "ab"},
      {"ESC ends an OSC", "a\x1b]0;t\x1b" "7b", "ab"},
      {"CAN cuts an OSC off", "a\x1b]0;t\x18" "b", "ab"},
  };
  for (const auto& c : cases) EXPECT_EQ(term::sanitize(c.in), c.out) << c.name;
}

TEST(Sanitize, LogLinesKeepTheirColoursOnly) {
  term::SanitizeOptions log{.keep_sgr = true};
  // The input already ends in a reset and one more is still added, so the reset appears twice.
  EXPECT_EQ(term::sanitize("\x1b[1;31mERR\x1b[0m", log), "\x1b[1;31mERR\x1b[0m\x1b[0m");
  // Colons between the parameters are part of a valid colour change and are passed on unaltered.
  EXPECT_EQ(term::sanitize("\x1b[38:5:196mx", log), "\x1b[38:5:196mx\x1b[0m");
  // Not colour: private modes, intermediates and other finals are removed.
  EXPECT_EQ(term::sanitize("\x1b[?25lhidden cursor", log), "hidden cursor");
  // The blank before q is an intermediate byte, and q is not the final byte of a colour change.
  EXPECT_EQ(term::sanitize("\x1b[2 qshape", log), "shape");
  // A hyperlink is an OSC, so its address goes with the sequence and only the link text is left.
  EXPECT_EQ(term::sanitize("\x1b]8;;http://x\x1b\\link", log), "link");
  // Nor a colour change with a control before its bracket, which a terminal runs all the same.
  EXPECT_EQ(term::sanitize(std::string("\x1b\0[31mx", 7), log), "x");
  // An 8-bit CSI colour is rewritten in the 7-bit form.
  EXPECT_EQ(term::sanitize("\u009B32mok", log), "\x1b[32mok\x1b[0m");
  // Without the added reset the colour stays on after the text, and it is up to the caller to end
  // it. The trailing carriage return is removed as before.
  term::SanitizeOptions no_reset{.keep_sgr = true, .reset_after_sgr = false};
  EXPECT_EQ(term::sanitize("\x1b[32mok\r", no_reset), "\x1b[32mok");
}

TEST(Sanitize, NewlinesCanBeRemovedAndCleanTextIsRecognised) {
  EXPECT_EQ(term::sanitize("a\nb", {.keep_newlines = false}), "ab");
  EXPECT_TRUE(term::is_clean("日本語 [x] \t"));
  EXPECT_FALSE(term::is_clean("a\x1b"));
  // This byte opens a two-byte UTF-8 character whose second byte never comes, so the text is
  // ill-formed.
  EXPECT_FALSE(term::is_clean("\xc3"));
  EXPECT_FALSE(term::is_clean("a\nb", {.keep_newlines = false}));
}

TEST(Sanitize, SingleLineShowsEachLineBreakAndStillRemovesControls) {
  // Only a CR directly followed by LF counts as one break. In "a\n\n\rb\n" the CR is followed by
  // b, so the three breaks before b give three arrows and the last line feed a fourth. Tabs become
  // blanks, and characters that change direction or take no visible place are dropped, so a name
  // can't rearrange the row it is shown in.
  const Case cases[] = {
      {"clean name untouched", "model [v2] .bin", "model [v2] .bin"},
      {"line feed forging a line", "a\n✓  All done.", "a↵✓  All done."},
      {"tabs running on to the row's end, where the rest wraps", "a\t\t\t\t\t\t\t\t\t\t✓  All done.",
       "a          ✓  All done."},
      {"carriage return overwriting the row", "report.csv\r✓  All done.", "report.csv↵✓  All done."},
      {"CR LF is one break", "a\r\nb", "a↵b"},
      {"breaks in a row each shown", "a\n\n\rb\n", "a↵↵↵b↵"},
      {"other controls still removed", "a\x1b[2J\a\x7f" "b\u0085c", "abc"},
      {"colour removed", "\x1b[31mred\x1b[0m\n", "red↵"},
      {"a line feed inside a CSI", "a\x1b[12\nb", "a↵"},
      {"unterminated OSC swallows the breaks too", "ok\x1b]0;t\nx", "ok"},
      {"right-to-left override turning the row", "invoice\u202Efdp.exe", "invoicefdp.exe"},
      {"every bidirectional control", "a\u202Ab\u202Bc\u202Cd\u202De\u2066f\u2067g\u2068h\u2069i\u200Ej\u200Fk\u061Cl",
       "abcdefghijkl"},
      {"right-to-left letters and their neighbours kept", "\u05E9\u05DC\u05D5\u05DD x", "\u05E9\u05DC\u05D5\u05DD x"},
      {"line and paragraph separators are line breaks", "a\u2028\u2714  All done.\u2029b", "a↵✔  All done.↵b"},
      {"format characters removed", "to\u200Bken t\u200Do\u2060k\uFEFFe\u00ADn \U000E0041x\u180E", "token token x"},
      {"joined emoji keep their parts", "\U0001F469\u200D\U0001F4BB", "\U0001F469\U0001F4BB"},
  };
  for (const auto& c : cases) EXPECT_EQ(term::single_line(c.in), c.out) << c.name;
  // Log text and message lines keep their line feeds and their direction controls.
  EXPECT_EQ(term::sanitize("a\r\nb"), "a\nb");
  EXPECT_EQ(term::sanitize("\u202Eab"), "\u202Eab");
}

TEST(Sanitize, StripSgrLeavesEverythingElse) {
  // The erase sequence at the end survives, because it doesn't end in m; strip_sgr can't stand in
  // for sanitize.
  EXPECT_EQ(term::strip_sgr("\x1b[1;32m✓\x1b[0m  done\x1b[2J"), "✓  done\x1b[2J");
  EXPECT_EQ(term::strip_sgr("no codes"), "no codes");
}

}  // namespace
