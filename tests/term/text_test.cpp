/*
 * Tests styled text as a list of runs, each with one style. Cutting, padding, wrapping and
 * sanitising return new values that keep the styles of the runs they came from, and all lengths
 * are counted in terminal columns, so a wide character is never split in half.
 */
#include "term/text.h"

#include <gtest/gtest.h>

#include "term/markup.h"

namespace {

using term::Text;

std::vector<std::string> plain_lines(const std::vector<Text>& lines) {
  std::vector<std::string> out;
  for (const Text& line : lines) out.push_back(line.plain());
  return out;
}

TEST(Text, AdjacentRunsOfOneStyleMerge) {
  Text t;
  t.append("a").append("b").append("c", *term::Style::parse("bold"));
  // The two unstyled pieces join into one run; bold starts the second.
  ASSERT_EQ(t.spans().size(), 2u);
  EXPECT_EQ(t.spans()[0].text, "ab");
  EXPECT_EQ(t.width(), 3u);
  EXPECT_TRUE(Text().empty());
}

TEST(Text, CutEllipsizeAndPadKeepStyles) {
  Text t = term::parse_markup("[bold]日本[/bold]語x");
  // 日 takes two columns and 本 would end at the fourth, so a cut at 3 yields only two columns.
  EXPECT_EQ(t.cut(3).plain(), "日");
  EXPECT_EQ(t.cut(6).spans().size(), 2u);
  Text e = t.ellipsized(6);
  // The text is 7 wide. One column goes to the ellipsis, and 語 would need a sixth, so the result
  // is 5 wide; the ellipsis takes the bold of the run before it.
  EXPECT_EQ(e.plain(), "日本…");
  EXPECT_EQ(e.render(term::ColorDepth::Standard), "\x1b[1m日本…\x1b[0m");
  EXPECT_EQ(t.ellipsized(7), t);
  EXPECT_EQ(t.padded(9).plain(), "日本語x  ");
}

TEST(Text, WrapBreaksAtBlanksThenInsideWords) {
  EXPECT_EQ(plain_lines(Text("the quick brown fox").wrap(10)),
            (std::vector<std::string>{"the quick", "brown fox"}));
  EXPECT_EQ(plain_lines(Text("abcdefghij").wrap(4)),
            (std::vector<std::string>{"abcd", "efgh", "ij"}));
  EXPECT_EQ(plain_lines(Text("a\n\nb").wrap(10)), (std::vector<std::string>{"a", "", "b"}));
  // A character wider than the limit still gets a line of its own, so wrapping always moves
  // forward.
  EXPECT_EQ(plain_lines(Text("日本語").wrap(1)), (std::vector<std::string>{"日", "本", "語"}));
  // Blanks at the break disappear instead of forming a line.
  EXPECT_EQ(plain_lines(Text("ab   cd").wrap(2)), (std::vector<std::string>{"ab", "cd"}));
  EXPECT_EQ(plain_lines(Text("").wrap(5)), (std::vector<std::string>{""}));
}

TEST(Text, SanitizedCleansEveryRunAndBaseStyleSitsBeneath) {
  Text t = term::parse_markup("[bold]a\x1b]0;x\x07[/bold]b\x1b[2J");
  EXPECT_EQ(t.sanitized().plain(), "ab");
  Text based = Text("x", *term::Style::parse("red")).with_base(*term::Style::parse("bold green"));
  // The text's own red beats the green beneath it, while bold, which it leaves unset, comes from
  // the base.
  EXPECT_EQ(based.render(term::ColorDepth::Standard), "\x1b[1;31mx\x1b[0m");
}

}  // namespace
