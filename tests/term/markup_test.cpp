/*
 * Checks how bracketed style tags turn into styled runs, which brackets are left as typed, and how
 * escaping carries outside data through the parser. Each case is parsed with parse_markup and then
 * read back either as rendered SGR text or as plain text, so mistakes in colour and mistakes in
 * tag recognition show up separately. The escape tests close the loop: what escape_markup produces
 * must parse back to the original text.
 */
#include "term/markup.h"

#include <gtest/gtest.h>

namespace {

using term::ColorDepth;
using term::parse_markup;

// With the Standard default, color(31) comes out as code 36, reduced to the sixteen basic colours.
std::string render(std::string_view markup, ColorDepth depth = ColorDepth::Standard) {
  return parse_markup(markup).render(depth);
}

TEST(Markup, TagsBecomeSgrAroundTheirText) {
  const std::pair<const char*, const char*> cases[] = {
      {"[bold green]✓[/bold green]  Saved", "\x1b[1;32m✓\x1b[0m  Saved"},
      {"[bold]a[/]b", "\x1b[1ma\x1b[0mb"},
      {"[bold]a [red]b[/red] c[/bold]", "\x1b[1ma \x1b[0m\x1b[1;31mb\x1b[0m\x1b[1m c\x1b[0m"},
      {"[bold][dim]x[/bold]y[/dim]", "\x1b[1;2mx\x1b[0m\x1b[2my\x1b[0m"},  // closes out of order
      {"[BOLD  Green]x[/bold green]", "\x1b[1;32mx\x1b[0m"},
      {"[color(31)]row[/color(31)]", "\x1b[36mrow\x1b[0m"},
      {"[bold]never closed", "\x1b[1mnever closed\x1b[0m"},
  };
  for (const auto& [markup, expected] : cases) EXPECT_EQ(render(markup), expected) << markup;
}

TEST(Markup, WhatIsNoTagPrintsAsTyped) {
  // A closing tag that matches no open one stays in the text, while the [bold] before it is still
  // taken as a tag.
  const std::pair<const char*, const char*> cases[] = {
      {"[tovrin] cell tracker ready", "[tovrin] cell tracker ready"},
      {"[x] done", "[x] done"},
      {"[/] nothing open", "[/] nothing open"},
      {"[bold]a[/red]b", "a[/red]b"},
      {"[ bold]", "[ bold]"},
      {"[]", "[]"},
      {"a [b [bold]c[/bold]", "a [b c"},
      {"unclosed [bold", "unclosed [bold"},
      {"path\\to\\x", "path\\to\\x"},
      {"]", "]"},
  };
  for (const auto& [markup, expected] : cases) {
    EXPECT_EQ(parse_markup(markup).plain(), expected) << markup;
  }
}

TEST(Markup, EscapedDataPrintsExactlyAsWritten) {
  // The data ending in a backslash is the delicate one: left single, it would escape the bracket
  // of the closing tag that follows.
  const char* data[] = {"[bold]not a style[/bold]", "C:\\dir\\", "\\[", "a\\\\b", "[/]", "[]]["};
  for (const char* text : data) {
    std::string markup = "[bold red]" + term::escape_markup(text) + "[/bold red]";
    term::Text parsed = parse_markup(markup);
    EXPECT_EQ(parsed.plain(), text) << markup;
    ASSERT_EQ(parsed.spans().size(), 1u) << markup;  // the closing tag still closes
    EXPECT_EQ(parsed.spans()[0].style, *term::Style::parse("bold red"));
  }
  // The bracket gains one backslash and the trailing backslash is doubled.
  EXPECT_EQ(term::escape_markup("[x] C:\\"), "\\[x] C:\\\\");
  EXPECT_EQ(term::strip_markup("[bold]\\[x][/bold] y"), "[x] y");
}

TEST(Markup, NoColourMeansNoEscapes) {
  EXPECT_EQ(render("[bold green]✓[/bold green] ok", ColorDepth::None), "✓ ok");
}

}  // namespace
