#include "term/width.h"

#include <gtest/gtest.h>

namespace {

struct WidthCase {
  const char* text;
  size_t width;
};

TEST(Width, CountsColumnsNotBytesOrCodePoints) {
  const WidthCase cases[] = {
      {"", 0},
      {"plain ascii", 11},
      {"—", 1},                      // em dash: three bytes, one column
      {"日本語", 6},                  // wide ideographs
      {"ｶﾀｶﾅ", 4},                   // halfwidth katakana stay narrow
      {"Ａ", 2},                      // fullwidth Latin
      {"e\u0301", 1},                // combining acute accent adds nothing
      {"a\u200Bb", 2},               // zero-width space
      {"\U0001F600", 2},             // emoji with emoji presentation
      {"한\u1161", 2},               // Hangul medial vowel joins the syllable
      {"\xff", 1},                   // an ill-formed byte shows as one replacement character
      {"tab\tstop", 7},              // controls take no column of their own
      {"\u00AD", 1},                 // the soft hyphen is visible
  };
  for (const auto& c : cases) EXPECT_EQ(term::display_width(c.text), c.width) << c.text;
}

TEST(Width, CharWidthAtTableEdges) {
  EXPECT_EQ(term::char_width(U'\u10FF'), 1);
  EXPECT_EQ(term::char_width(U'\u1100'), 2);  // first Hangul leading consonant
  EXPECT_EQ(term::char_width(U'\u115F'), 2);
  EXPECT_EQ(term::char_width(U'\u1160'), 0);
  EXPECT_EQ(term::char_width(U'\u3000'), 2);  // ideographic space
  EXPECT_EQ(term::char_width(U'\U0002A6DF'), 2);
  EXPECT_EQ(term::char_width(U'\U000E0100'), 0);  // variation selector supplement
  EXPECT_EQ(term::char_width(U'\U0010FFFF'), 1);
}

TEST(Width, CutEllipsizeAndPadRespectWideCharacters) {
  EXPECT_EQ(term::cut_to_width("日本語", 5), "日本");
  EXPECT_EQ(term::cut_to_width("ab", 5), "ab");
  EXPECT_EQ(term::cut_to_width("e\u0301x", 1), "e\u0301");
  EXPECT_EQ(term::ellipsize("abcdef", 6), "abcdef");
  EXPECT_EQ(term::ellipsize("abcdefg", 6), "abcde…");
  EXPECT_EQ(term::ellipsize("日本語", 4), "日…");
  EXPECT_EQ(term::ellipsize("abc", 0), "");
  EXPECT_EQ(term::pad_right("日", 4), "日  ");
  EXPECT_EQ(term::pad_right("toolong", 3), "toolong");
}

}  // namespace
