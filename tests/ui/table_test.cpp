/*
 * Checks how tables are laid out, styled and routed, by printing them under a Capture and
 * comparing the captured text. Each Capture sets the renderer and the compact flag, and the table
 * calls that follow take their form from that state, so it has to exist before they run. Tests of
 * widths, cells and header emphasis call the helpers directly, without printing.
 */
#include "ui/table.h"

#include <gtest/gtest.h>

#include "support/env_guard.h"
#include "ui/capture.h"
#include "ui/json.h"
#include "ui/output.h"

namespace {

using ui::Capture;
using ui::Renderer;
using ui::Row;

const std::vector<std::string> kColumns = {"Name", "Count"};
// Both sources of column width are in play: "banana" (6) outgrows the header "Name", while the
// header "Count" (5) outgrows "3" and "12".
const std::vector<Row> kRows = {{"banana", 3}, {"kiwi", 12}};

struct Golden {
  const char* name;
  Renderer renderer;
  bool compact;
  std::vector<Row> rows;
  std::string out;
};

TEST(Tables, GoldenFormsAtEightyColumns) {
  testing_support::EnvGuard env;
  // Colour variables inherited from the shell could change the output, so both are cleared before
  // the exact comparisons.
  env.unset("NO_COLOR");
  env.unset("FORCE_COLOR");
  const Golden cases[] = {
      {"plain full", Renderer::Plain, false, kRows,
       "\n  Fruit stock\n"
       "+--------+-------+\n"
       "| Name   | Count |\n"
       "+--------+-------+\n"
       "| banana | 3     |\n"
       "| kiwi   | 12    |\n"
       "+--------+-------+\n"},
      {"plain compact", Renderer::Plain, true, kRows,
       "Name    Count\n"
       "------  -----\n"
       "banana  3\n"
       "kiwi    12\n"},
      {"plain full, no rows", Renderer::Plain, false, {},
       "\n  Fruit stock\n+------+-------+\n| Name | Count |\n+------+-------+\n+------+-------+\n"},
      {"plain compact, no rows", Renderer::Plain, true, {}, "Name  Count\n----  -----\n"},
      {"plain compact, empty last cells trimmed", Renderer::Plain, true, {{"a", ""}, {"bb", 1}},
       "Name  Count\n----  -----\na\nbb    1\n"},
      {"styled full", Renderer::Styled, false, kRows,
       "   Fruit stock\n"
       "┏━━━━━━━━┳━━━━━━━┓\n"
       "┃ Name   ┃ Count ┃\n"
       "┡━━━━━━━━╇━━━━━━━┩\n"
       "│ banana │ 3     │\n"
       "│ kiwi   │ 12    │\n"
       "└────────┴───────┘\n"},
      {"styled compact", Renderer::Styled, true, kRows,
       "Name     Count\n"
       "──────────────\n"
       "banana   3\n"
       "kiwi     12\n"},
  };
  for (const Golden& g : cases) {
    // JSON mode must move the same table, byte for byte, to stderr and leave stdout empty.
    for (bool json : {false, true}) {
      Capture cap({.renderer = g.renderer, .compact = g.compact});
      ui::set_json(json);
      ui::print_table("Fruit stock", kColumns, g.rows);
      EXPECT_EQ(json ? cap.err() : cap.out(), g.out) << g.name;
      EXPECT_EQ(json ? cap.out() : cap.err(), "") << g.name;
    }
  }
}

TEST(Tables, CompactHeaderEmphasisFromThreeRows) {
  EXPECT_FALSE(ui::compact_header_is_bold({{1}, {2}}));
  EXPECT_TRUE(ui::compact_header_is_bold({{1}, {2}, {3}}));
  std::vector<Row> three = {{"a", 1}, {"b", 2}, {"c", 3}};
  {
    Capture cap({.out = {.terminal = true}, .renderer = Renderer::Plain, .compact = true});
    ui::print_table("t", kColumns, three);
    EXPECT_EQ(cap.out().substr(0, cap.out().find('\n')), "\x1b[1mName  Count\x1b[0m");
    // The next check reads the first line of the captured output, so the three-row table's text
    // has to be gone by then.
    cap.out_stream().clear();
    ui::print_table("t", kColumns, kRows);
    EXPECT_EQ(cap.out().substr(0, cap.out().find('\n')), "Name    Count");
  }
  Capture cap({.renderer = Renderer::Styled, .compact = true});
  EXPECT_EQ(ui::rich_table("t", kColumns, three).options().header_style,
            *term::Style::parse("bold cyan"));
  EXPECT_EQ(ui::rich_table("t", kColumns, kRows).options().header_style,
            *term::Style::parse("cyan"));
  term::Table compact = ui::rich_table("t", kColumns, kRows);
  EXPECT_TRUE(compact.options().title.empty());
  EXPECT_FALSE(compact.options().show_edge);
  // Changes the mode under the live Capture. The full form keeps a bold header even with zero
  // rows, so the three-row threshold applies only to compact tables.
  ui::set_compact(false);
  term::Table full = ui::rich_table("[x] title", kColumns, {});
  EXPECT_EQ(full.options().title.plain(), "[x] title");
  EXPECT_EQ(full.options().header_style, *term::Style::parse("bold cyan"));
}

TEST(Tables, SurplusCellIsAnErrorBeforeAnyOutputShortRowsArePadded) {
  for (Renderer r : {Renderer::Plain, Renderer::Styled}) {
    for (bool compact : {false, true}) {
      Capture cap({.renderer = r, .compact = compact});
      // The first row is valid and only the second has a third cell, so empty output proves that
      // all rows are checked before the first is written.
      EXPECT_THROW(ui::print_table("t", kColumns, {{"a", 1}, {"b", 2, "extra"}}),
                   std::out_of_range);
      EXPECT_EQ(cap.out(), "");
      ui::print_table("t", kColumns, {{"only"}});
      EXPECT_NE(cap.out().find("only"), std::string::npos);
    }
  }
}

TEST(Tables, CellsAreShownAndMeasuredAsText) {
  // Widths count terminal columns, not bytes: "日本" is 6 bytes in UTF-8 but takes 4 columns, and
  // false is shown as a five-letter word.
  EXPECT_EQ(ui::column_widths({"a", "b"}, {{"—x", 12.0}, {"日本", false}}),
            (std::vector<size_t>{4, 5}));
  EXPECT_EQ(ui::Cell(12.5).text, "12.5");
  EXPECT_EQ(ui::Cell(7LL).text, "7");
  EXPECT_THROW(ui::column_widths({"a"}, {{1, 2}}), std::out_of_range);
  Capture cap({.renderer = Renderer::Styled});
  // Square brackets in title, header and cell are plain text and must not be consumed as style
  // markup.
  ui::print_table("[t]", {"[c]"}, {{"[bold]cell[/bold]"}});
  EXPECT_NE(cap.out().find("[bold]cell[/bold]"), std::string::npos);
  EXPECT_NE(cap.out().find("[t]"), std::string::npos);
}

}  // namespace
