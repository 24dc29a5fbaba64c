// Each panel drawn into a canvas of a fixed size and compared with its picture.
#include "dashboard/panels.h"

#include <gtest/gtest.h>

#include "dashboard/header_footer.h"
#include "term/width.h"

namespace dashboard {
namespace {

using Kind = service::RunState::Kind;

std::string picture(const term::Panel& panel, int width, int height) {
  return term::draw_on(width, height, [&](term::Canvas& c, const term::Rect& r) { panel.draw(c, r); }).picture();
}

std::string rendered_row(const term::Panel& panel, int width, int height, int row) {
  return term::draw_on(width, height, [&](term::Canvas& c, const term::Rect& r) { panel.draw(c, r); })
      .render_row(row, term::ColorDepth::Standard);
}

Snapshot with_notebooks(int n, int selected) {
  Snapshot s;
  for (int i = 0; i < n; ++i) s.notebooks.push_back({.ref = "u/k" + std::to_string(i)});
  s.selected = selected;
  return s;
}

TEST(NotebookWindow, KeepsTheHighlightInView) {
  struct Case {
    int count, selected;
    std::optional<int> height;
    int first, last;
  };
  const Case cases[] = {
      {0, 0, std::nullopt, 0, 0}, {0, 0, 5, 0, 0},   {12, 4, std::nullopt, 0, 12}, {12, 4, 0, 0, 12},
      {12, 4, -3, 0, 12},         {12, 4, 12, 0, 12}, {12, 4, 20, 0, 12},          {30, 0, 10, 0, 10},
      {30, 5, 10, 0, 10},         {30, 12, 10, 7, 17}, {30, 12, 7, 9, 16},         {30, 12, 1, 12, 13},
      {31, 15, 10, 10, 20},       {30, 25, 10, 20, 30}, {30, 29, 10, 20, 30},      {30, 40, 10, 20, 30},
      {30, -2, 10, 0, 10},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(notebook_window(c.count, c.selected, c.height), std::make_pair(c.first, c.last))
        << c.count << " " << c.selected << " " << c.height.value_or(-99);
  }
}

TEST(NotebooksPane, MarksTheHighlightAndTheAttachedRow) {
  Snapshot s;
  s.notebooks = {{.ref = "ann/alpha"}, {.ref = "ann/[beta]"}, {.ref = ""}, {.ref = "ann/a-very-long-notebook-name"}};
  s.selected = 1;
  s.ref = "ann/alpha";
  EXPECT_EQ(picture(render_notebooks(s), 24, 6),
            "╭─ notebooks (4) ──────╮\n"
            "│  ● ann/alpha         │\n"
            "│ >  ann/[beta]        │\n"
            "│    —                 │\n"
            "│    ann/a-very-long-… │\n"
            "╰──────────────────────╯");
  // The highlighted row is reverse video across the pane.
  EXPECT_EQ(rendered_row(render_notebooks(s), 24, 6, 2), "│ \x1b[7m>  ann/[beta]       \x1b[0m │");
}

TEST(NotebooksPane, AWindowOfALongListAndTheEmptyList) {
  EXPECT_EQ(picture(render_notebooks(with_notebooks(30, 12), 3), 16, 5),
            "╭─ notebooks… ─╮\n"
            "│    u/k11     │\n"
            "│ >  u/k12     │\n"
            "│    u/k13     │\n"
            "╰──────────────╯");
  EXPECT_EQ(picture(render_notebooks(Snapshot{}, 5), 24, 3),
            "╭─ notebooks (0) ──────╮\n"
            "│ No notebooks yet.    │\n"
            "╰──────────────────────╯");
}

TEST(RunPanel, ThreeRowsWhenAllIsWell) {
  Snapshot s;
  EXPECT_EQ(picture(render_run(s), 36, 5),
            "╭─ run ────────────────────────────╮\n"
            "│ kernel  nothing attached         │\n"
            "│  state  ? unknown                │\n"
            "│ stream  following                │\n"
            "╰──────────────────────────────────╯");
  s.ref = "ann/alpha";
  s.status = {.status = service::RunState(Kind::Running)};
  s.follow = false;
  EXPECT_EQ(picture(render_run(s), 36, 5),
            "╭─ run ────────────────────────────╮\n"
            "│ kernel  ann/alpha                │\n"
            "│  state  ● running                │\n"
            "│ stream  paused                   │\n"
            "╰──────────────────────────────────╯");
}

TEST(RunPanel, FailureStoppedAndLastErrorFillThePanel) {
  Snapshot s;
  s.ref = "ann/[alpha]";
  s.status = {.status = service::RunState(Kind::Error), .failure = "CUDA out of memory [device 0] and more text"};
  s.fatal = "notebooks: ❌  Kaggle auth failed: 401";
  s.error = "status: HttpError: 500 [x]";
  EXPECT_EQ(picture(render_run(s), 40, RUN_PANEL_HEIGHT),
            "╭─ run ────────────────────────────────╮\n"
            "│     kernel  ann/[alpha]              │\n"
            "│      state  ✗ error                  │\n"
            "│     stream  following                │\n"
            "│    failure  CUDA out of memory [dev… │\n"
            "│    stopped  notebooks: ❌  Kaggle a… │\n"
            "│ last error  status: HttpError: 500 … │\n"
            "╰──────────────────────────────────────╯");
  // Labels dim, the failure bold red, the last error yellow.
  EXPECT_EQ(rendered_row(render_run(s), 40, RUN_PANEL_HEIGHT, 4),
            "│    \x1b[2mfailure\x1b[0m  \x1b[1;31mCUDA out of memory [dev…\x1b[0m │");
  EXPECT_NE(rendered_row(render_run(s), 40, RUN_PANEL_HEIGHT, 6).find("\x1b[33mstatus: "), std::string::npos);
}

// Kaggle's failure message, or an error quoting Kaggle, holding line breaks and reordering
// marks: one row each, the breaks marked.
TEST(RunPanel, KagglesTextsKeepToTheirRow) {
  Snapshot s;
  s.ref = "ann/alpha";
  s.status = {.status = service::RunState(Kind::Error), .failure = "OOM\n\u202Eevil\r\nx"};
  s.error = "status: 500\u2066 y\nz";
  EXPECT_EQ(picture(render_run(s), 40, RUN_PANEL_HEIGHT),
            "╭─ run ────────────────────────────────╮\n"
            "│     kernel  ann/alpha                │\n"
            "│      state  ✗ error                  │\n"
            "│     stream  following                │\n"
            "│    failure  OOM↵evil↵x               │\n"
            "│ last error  status: 500 y↵z          │\n"
            "│                                      │\n"
            "╰──────────────────────────────────────╯");
}

TEST(LogPane, NewestLinesOneRowEach) {
  Snapshot s;
  s.ref = "ann/alpha";
  for (int i = 1; i <= 10; ++i) s.logs.push("line " + std::to_string(i));
  s.logs.push(std::string(5000, 'z'));
  EXPECT_EQ(picture(render_logs(s, 3), 24, 5),
            "╭─ logs — ann/alpha ───╮\n"
            "│ line 9               │\n"
            "│ line 10              │\n"
            "│ zzzzzzzzzzzzzzzzzzz… │\n"
            "╰──────────────────────╯");
  s.follow = false;
  s.ref.reset();
  EXPECT_EQ(picture(render_logs(s, 0), 24, 3),
            "╭─ logs  (paused) ─────╮\n"
            "│ line 1               │\n"
            "╰──────────────────────╯");
  EXPECT_EQ(picture(render_logs(Snapshot{}, 5), 24, 3),
            "╭─ logs ───────────────╮\n"
            "│ No output yet.       │\n"
            "╰──────────────────────╯");
  // A log that may hold two runs' lines says so above them.
  s.ref = "ann/alpha";
  s.follow = true;
  s.log_unconfirmed = true;
  EXPECT_EQ(picture(render_logs(s, 0), 43, 3),
            "╭─ logs — ann/alpha  ⚠ may hold two runs ─╮\n"
            "│ line 1                                  │\n"
            "╰─────────────────────────────────────────╯");
}

TEST(LogPane, EachEntryIsOneRowThatCannotTalkToTheTerminal) {
  struct Case {
    const char* stored;
    const char* shown;
  };
  const Case cases[] = {
      {"epoch 1\nepoch 2", "epoch 1↵epoch 2"},
      {"text\n", "text↵"},
      {" 10%\r 50%\r100%", "100%"},
      {"done\r\r", "done"},
      {"a\r\nb", "a↵b"},
      {"\x1b[2J\x1b[Hgone\x1b]0;title\x07!", "gone!"},
      {"\x1b[31mred\x1b[0m [bold]x[/bold]", "red [bold]x[/bold]"},
      {"\x1b[6n\x1b[c\x05?", "?"},
  };
  for (const Case& c : cases) {
    Snapshot s;
    s.logs.push(c.stored);
    std::string row = term::draw_on(30, 3, [&](term::Canvas& cv, const term::Rect& r) { render_logs(s, 1).draw(cv, r); })
                          .plain_row(1);
    EXPECT_EQ(row, std::string("│ ") + c.shown + std::string(26 - term::display_width(c.shown), ' ') + " │") << c.stored;
  }
}

TEST(HeaderFooter, HeaderShowsWhoWhereAndTheClockGiven) {
  Snapshot s;
  EXPECT_EQ(picture(render_header(s, "12:34:56"), 50, 3),
            "╭────────────────────────────────────────────────╮\n"
            "│ tovrin 0.10.2     —   project: —      12:34:56 │\n"
            "╰────────────────────────────────────────────────╯");
  EXPECT_EQ(rendered_row(render_header(s, "12:34:56"), 50, 3, 1).rfind("│ \x1b[1mtovrin\x1b[0m 0.10.2", 0), 0u);
  s.username = "[ann]";
  s.project = std::filesystem::path("/work/[proj]/");
  // No padding between the cells; the middle one is cut first, and an empty clock shows nothing.
  EXPECT_EQ(picture(render_header(s, ""), 38, 3),
            "╭────────────────────────────────────╮\n"
            "│ tovrin 0.10.2[ann]   project: [pr… │\n"
            "╰────────────────────────────────────╯");
  s.project = std::filesystem::path("/");
  EXPECT_EQ(detail::project_name(s.project), "");
  EXPECT_EQ(detail::project_name(std::nullopt), "—");
}

TEST(HeaderFooter, FooterCutsTheQuotaLineFirst) {
  Snapshot s;
  s.quota = QuotaMap{QuotaEntry{12.5, 30.0}, QuotaEntry{0.0, 20.0}, "2024-06-08T00:00:00+00:00"};
  EXPECT_EQ(picture(render_footer(s), 90, 3),
            "╭────────────────────────────────────────────────────────────────────────────────────────╮\n"
            "│ GPU 17.5/30.0h left  …  q quit  j/k move  Enter attach  r refresh  f follow  x execute │\n"
            "╰────────────────────────────────────────────────────────────────────────────────────────╯");
}

TEST(Layout, AFullFrame) {
  Snapshot s;
  s.username = "ann";
  s.project = std::filesystem::path("/home/ann/alpha");
  s.notebooks = {{.ref = "ann/alpha"}, {.ref = "ann/beta"}};
  s.ref = "ann/alpha";
  s.status = {.status = service::RunState(Kind::Complete)};
  s.logs.push("hello");
  s.quota = QuotaMap{QuotaEntry{1.0, 30.0}, std::nullopt, ""};
  term::Region frame = build_layout(s, "09:00:00", 3, 6);
  EXPECT_NE(frame.find("notebooks"), nullptr);
  std::string shown = term::draw_on(100, 19, [&](term::Canvas& c, const term::Rect& r) { frame.draw(c, r); }).picture();
  EXPECT_EQ(shown,
            "╭──────────────────────────────────────────────────────────────────────────────────────────────────╮\n"
            "│ tovrin 0.10.2                           ann   project: alpha                            09:00:00 │\n"
            "╰──────────────────────────────────────────────────────────────────────────────────────────────────╯\n"
            "╭─ notebooks (2) ───────────────╮╭─ run ───────────────────────────────────────────────────────────╮\n"
            "│ >● ann/alpha                  ││ kernel  ann/alpha                                               │\n"
            "│    ann/beta                   ││  state  ✓ complete                                              │\n"
            "│                               ││ stream  following                                               │\n"
            "│                               ││                                                                 │\n"
            "│                               ││                                                                 │\n"
            "│                               ││                                                                 │\n"
            "│                               │╰─────────────────────────────────────────────────────────────────╯\n"
            "│                               │╭─ logs — ann/alpha ──────────────────────────────────────────────╮\n"
            "│                               ││ hello                                                           │\n"
            "│                               ││                                                                 │\n"
            "│                               ││                                                                 │\n"
            "╰───────────────────────────────╯╰─────────────────────────────────────────────────────────────────╯\n"
            "╭──────────────────────────────────────────────────────────────────────────────────────────────────╮\n"
            "│ GPU 29.0/30.0h left   TPU —       q quit  j/k move  Enter attach  r refresh  f follow  x execute │\n"
            "╰──────────────────────────────────────────────────────────────────────────────────────────────────╯");
}

}  // namespace
}  // namespace dashboard
