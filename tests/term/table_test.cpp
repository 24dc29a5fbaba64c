/*
 * Compares whole rendered tables and rules with drawings of them. A table gathers columns and rows
 * first and works out its column widths when it is rendered to a given total width, so the same
 * content can be drawn with different boxes, edges and limits. Most drawings are compared as plain
 * text; styles are checked separately, on a single line.
 */
#include "term/table.h"

#include <gtest/gtest.h>

#include "term/markup.h"
#include "term/rule.h"

namespace {

using term::Box;
using term::Table;
using term::Text;

// Every line gets a line feed, the last one too, so the expected drawings all end in one.
std::string joined(const std::vector<Text>& lines) {
  std::string out;
  for (const Text& line : lines) out += line.plain() + "\n";
  return out;
}

Table fruit(Table::Options options) {
  Table t(std::move(options));
  t.add_column(Text("Name"));
  t.add_column(Text("Count"));
  t.add_row({Text("banana"), Text("3")});
  t.add_row({Text("kiwi"), Text("12")});
  return t;
}

TEST(Table, DefaultBoxWithTitle) {
  Table t = fruit({.title = Text("Fruit stock")});
  // The table is 18 columns wide and the title 11, so centring leaves 7 over and puts 3, rounded
  // down, in front.
  EXPECT_EQ(joined(t.render(80)),
            "   Fruit stock\n"
            "┏━━━━━━━━┳━━━━━━━┓\n"
            "┃ Name   ┃ Count ┃\n"
            "┡━━━━━━━━╇━━━━━━━┩\n"
            "│ banana │ 3     │\n"
            "│ kiwi   │ 12    │\n"
            "└────────┴───────┘\n");
}

TEST(Table, SimpleBoxWithoutEdgeOrEdgePadding) {
  Table t = fruit({.box = Box::SIMPLE, .show_edge = false, .pad_edge = false});
  // The two columns stand three blanks apart: padding, an invisible divider, padding. That makes
  // the rule 6 + 3 + 5 = 14 long. With no edge to reach, the last cell gets no trailing blanks.
  EXPECT_EQ(joined(t.render(80)),
            "Name     Count\n"
            "──────────────\n"
            "banana   3\n"
            "kiwi     12\n");
}

TEST(Table, RoundedBoxRightJustifiedColumnAndHeaderStyle) {
  Table t({.header_style = *term::Style::parse("bold cyan"), .box = Box::ROUNDED});
  t.add_column(Text("k"));
  t.add_column(term::Column{Text("n"), term::Justify::Right});
  t.add_row({Text("a"), Text("100")});
  std::vector<Text> lines = t.render(80);
  EXPECT_EQ(joined(lines),
            "╭───┬─────╮\n"
            "│ k │   n │\n"
            "├───┼─────┤\n"
            "│ a │ 100 │\n"
            "╰───┴─────╯\n");
  EXPECT_EQ(lines[1].render(term::ColorDepth::Standard),
            "│ \x1b[1;36mk\x1b[0m │   \x1b[1;36mn\x1b[0m │");
}

TEST(Table, NarrowWidthShrinksTheWidestColumnAndWrapsItsCells) {
  Table t({.box = Box::SQUARE});
  t.add_column(Text("id"));
  t.add_column(Text("title"));
  t.add_row({Text("1"), Text("a rather long dataset title")});
  // Borders and padding take 7 of the 20 columns, leaving 13. The id column keeps its 2, so title
  // shrinks from 27 to 11, and "long dataset", at 12, has to break.
  EXPECT_EQ(joined(t.render(20)),
            "┌────┬─────────────┐\n"
            "│ id │ title       │\n"
            "├────┼─────────────┤\n"
            "│ 1  │ a rather    │\n"
            "│    │ long        │\n"
            "│    │ dataset     │\n"
            "│    │ title       │\n"
            "└────┴─────────────┘\n");
}

TEST(Table, RowsLongerThanTheColumnsAreRefusedShorterOnesPadded) {
  Table t;
  t.add_column(Text("a"));
  t.add_column(Text("b"));
  // The count of one row below also shows that the refused row left nothing behind.
  EXPECT_THROW(t.add_row({Text("1"), Text("2"), Text("3")}), std::out_of_range);
  t.add_row({Text("1")});
  ASSERT_EQ(t.rows().size(), 1u);
  EXPECT_EQ(t.rows()[0].size(), 2u);
  // With no columns there is nothing to draw, not even a border.
  EXPECT_EQ(Table().render(80).size(), 0u);
}

TEST(Table, WideCharactersAlignByColumns) {
  Table t({.box = Box::SQUARE});
  t.add_column(Text("名前"));
  t.add_row({Text("x")});
  // The header takes four columns for its two characters, so x is padded with three blanks before
  // the cell's own padding.
  EXPECT_EQ(joined(t.render(80)),
            "┌──────┐\n"
            "│ 名前 │\n"
            "├──────┤\n"
            "│ x    │\n"
            "└──────┘\n");
}

TEST(Rule, TitleCentredBetweenLines) {
  EXPECT_EQ(term::rule(Text("Local storage"), 21).plain(), "─── Local storage ───");
  // The title and its two blanks take 4 of 9 columns; of the 5 left over, the odd one goes to the
  // right.
  EXPECT_EQ(term::rule(Text("ab"), 9).plain(), "── ab ───");
  EXPECT_EQ(term::rule(Text(), 4).plain(), "────");
  // One line character and one blank are kept on each side, which leaves 6 columns for the
  // shortened title.
  EXPECT_EQ(term::rule(Text("a very long title"), 10).plain(), "─ a ver… ─");
  // The rule's style colours only the lines; the title keeps its own, and the blanks between have
  // none.
  Text styled = term::rule(term::parse_markup("[bold]T[/bold]"), 5, *term::Style::parse("green"));
  EXPECT_EQ(styled.render(term::ColorDepth::Standard),
            "\x1b[32m─\x1b[0m \x1b[1mT\x1b[0m \x1b[32m─\x1b[0m");
}

}  // namespace
