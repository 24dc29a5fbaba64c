/*
 * Covers the path from a style description in words to the SGR sequence for a given colour depth.
 * A description either parses as a whole or yields no style, and the colours of a parsed style are
 * reduced only when the sequence is made, so one style serves all depths.
 */
#include "term/style.h"

#include <gtest/gtest.h>

namespace {

using term::ColorDepth;
using term::Style;

std::string sgr(const char* spec, ColorDepth depth = ColorDepth::TrueColor) {
  auto style = Style::parse(spec);
  EXPECT_TRUE(style) << spec;
  // A failed parse gives "?", which equals no expected sequence and avoids reading an empty
  // optional.
  return style ? style->sgr(depth) : "?";
}

TEST(Style, PaletteAndBannerStylesGiveTheirSgr) {
  const std::pair<const char*, const char*> cases[] = {
      {"bold green", "\x1b[1;32m"},   {"bold yellow", "\x1b[1;33m"},
      {"bold red", "\x1b[1;31m"},     {"cyan", "\x1b[36m"},
      {"bold", "\x1b[1m"},            {"dim", "\x1b[2m"},
      {"bold magenta", "\x1b[1;35m"}, {"bold cyan", "\x1b[1;36m"},
      {"color(31)", "\x1b[38;5;31m"}, {"color(150)", "\x1b[38;5;150m"},
      {"reverse", "\x1b[7m"},         {"bright_black", "\x1b[90m"},
      {"#5f6b60", "\x1b[38;2;95;107;96m"},
      {"bold #ffffff on #1f6f8b", "\x1b[1;38;2;255;255;255;48;2;31;111;139m"},
      {"rgb(1,2,3)", "\x1b[38;2;1;2;3m"},
      {"", ""}, {"none", ""}, {"not bold", ""},
  };
  for (const auto& [spec, expected] : cases) EXPECT_EQ(sgr(spec), expected) << spec;
}

TEST(Style, UnknownWordsAreNoStyle) {
  // One bad word spoils the whole description, as in "bold tovrin". color(256) is one past the
  // last palette index, and "not" must be followed by an attribute, not a colour.
  for (const char* spec : {"tovrin", "bold tovrin", "on", "not", "not green", "color(256)",
                           "color()", "#12345", "#gg0000", "rgb(1,2)", "x]"}) {
    EXPECT_FALSE(Style::parse(spec)) << spec;
  }
}

TEST(Style, ColoursAreReducedToTheDepth) {
  // Index 241 is the grey 98,98,98. Its squared distance from 95,107,96 is 94, against 145 for the
  // colour cube's 95,95,95.
  EXPECT_EQ(sgr("#5f6b60", ColorDepth::Extended), "\x1b[38;5;241m");
  EXPECT_EQ(sgr("color(31)", ColorDepth::Standard), "\x1b[36m");
  EXPECT_EQ(sgr("color(196)", ColorDepth::Standard), "\x1b[91m");
  // Mono drops both colours but keeps the attribute.
  EXPECT_EQ(sgr("bold color(31) on red", ColorDepth::Mono), "\x1b[1m");
  EXPECT_EQ(sgr("bold green", ColorDepth::None), "");
  // White and black map to the corners of the colour cube, 231 and 16, not to the first sixteen
  // entries, which terminals let users redefine.
  EXPECT_EQ(term::nearest_indexed(255, 255, 255), 231);
  EXPECT_EQ(term::nearest_indexed(0, 0, 0), 16);
}

TEST(Style, CombinedTakesTheFieldsTheUpperStyleSets) {
  Style base = *Style::parse("bold red on white");
  Style over = *Style::parse("not bold green");
  Style both = base.combined(over);
  // "not bold" is a set field that switches bold off, unlike a field left unset: the white
  // background, which the upper style doesn't mention, comes through as 47.
  EXPECT_EQ(both.sgr(ColorDepth::Standard), "\x1b[32;47m");
  EXPECT_TRUE(Style{}.empty());
  EXPECT_FALSE(base.empty());
}

}  // namespace
