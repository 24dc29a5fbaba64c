/*
 * Checks the status badges and the lines that carry them, under both renderers. A raw status is
 * first brought to one spelling, which picks the glyph, label and style; the plain renderer then
 * writes SGR codes directly when standard output is a terminal, while the styled one returns
 * markup to be parsed later. Capture stands in for the output streams, so one test can compare
 * exact bytes for a terminal and for a file.
 */
#include "ui/badges.h"

#include <gtest/gtest.h>

#include <regex>

#include "support/env_guard.h"
#include "ui/capture.h"
#include "ui/json.h"

namespace {

using ui::Capture;
using ui::Renderer;

// NO_COLOR or FORCE_COLOR from the surrounding environment would change whether the badges carry
// codes.
class Badges : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.unset("NO_COLOR");
    env_.unset("FORCE_COLOR");
  }
  testing_support::EnvGuard env_;
};

TEST_F(Badges, EveryStateAndSpellingInBothRenderers) {
  struct Case {
    const char* status;
    const char* text;
    const char* rich;
    const char* ansi;
  };
  // Case, outer blanks, hyphens and inner blanks don't matter, so "Cancel-Requested" and " cancel
  // requested " both give cancelling. A status outside the known set is still shown, with a filled
  // dot and underscores, as in paused_by_user. An empty one gets that same dot, unlike the literal
  // "unknown" with its question mark.
  const Case cases[] = {
      {"complete", "✓ complete", "bold green", "\x1b[1;32m"},
      {"RUNNING", "● running", "bold yellow", "\x1b[1;33m"},
      {"queued", "○ queued", "dim", "\x1b[2m"},
      {"New Script", "○ new script", "dim", "\x1b[2m"},
      {"error", "✗ error", "bold red", "\x1b[1;31m"},
      {"timeout", "⏱ timeout", "bold red", "\x1b[1;31m"},
      {"cancelling", "◐ cancelling", "bold yellow", "\x1b[1;33m"},
      {"Cancel-Requested", "◐ cancelling", "bold yellow", "\x1b[1;33m"},
      {" cancel requested ", "◐ cancelling", "bold yellow", "\x1b[1;33m"},
      {"cancelled", "■ cancelled", "bold magenta", "\x1b[1;35m"},
      {"unknown", "? unknown", "dim", "\x1b[2m"},
      {"", "● unknown", "dim", "\x1b[2m"},
      {"   ", "● unknown", "dim", "\x1b[2m"},
      {"paused-by-user", "● paused_by_user", "dim", "\x1b[2m"},
  };
  for (const Case& c : cases) {
    {
      // The block ends this capture before the next one is set up with other settings.
      Capture cap({.renderer = Renderer::Plain});
      EXPECT_EQ(ui::status_badge(c.status), c.text) << c.status;
    }
    {
      Capture cap({.out = {.terminal = true}, .renderer = Renderer::Plain});
      EXPECT_EQ(ui::status_badge(c.status), c.ansi + std::string(c.text) + "\x1b[0m");
    }
    Capture cap({.renderer = Renderer::Styled});
    // The badge is markup here, and its closing tag repeats the full style.
    EXPECT_EQ(ui::status_badge(c.status),
              "[" + std::string(c.rich) + "]" + c.text + "[/" + c.rich + "]");
  }
  Capture cap({.renderer = Renderer::Styled});
  // The bracket from the status is escaped, or it could be read as a tag inside the badge's own.
  EXPECT_EQ(ui::status_badge("odd [state]"), "[dim]● odd_\\[state][/dim]");
}

TEST_F(Badges, RunLinesPlainWithoutColour) {
  Capture cap({.renderer = Renderer::Plain});
  ui::tick_line("running", 12.5, "09:05:03");
  ui::tick_line("running", 13.5, "09:05:03");
  ui::tick_line("running", 0.0, "09:05:03");
  ui::tick_line("running", std::nullopt, "12:00:00");
  ui::transition_line("complete", "09:06:00");
  ui::status_line("complete");
  ui::tracker_line("[tovrin] cell tracker ready 09:05:10");
  // Half seconds round to the even number: 12.5 gives 12 and 13.5 gives 14. A wait of zero is
  // printed, while a missing one drops the whole bracket.
  EXPECT_EQ(cap.out(),
            "  [09:05:03]  ● running  (waited 12s)\n"
            "  [09:05:03]  ● running  (waited 14s)\n"
            "  [09:05:03]  ● running  (waited 0s)\n"
            "  [12:00:00]  ● running\n"
            "\n  [09:06:00]  ✓ complete\n"
            "\n  Status:   ✓ complete\n"
            "  [tovrin] cell tracker ready 09:05:10\n");
}

TEST_F(Badges, OnlyTheBadgeIsColouredAndBracketsSurviveStyling) {
  {
    Capture cap({.out = {.terminal = true}, .renderer = Renderer::Plain});
    ui::tick_line("running", 59.6, "09:05:03");
    // The wait is rounded to 60 and stays in seconds, with no change to minutes.
    EXPECT_EQ(cap.out(), "  [09:05:03]  \x1b[1;33m● running\x1b[0m  (waited 60s)\n");
  }
  Capture cap({.out = {.terminal = true}, .renderer = Renderer::Styled});
  ui::tick_line("queued", std::nullopt, "09:05:03");
  ui::tracker_line("[tovrin] cell tracker ready");
  // The tick line has colour on the badge alone, but the tracker line is dim from its indent on.
  // Its [tovrin] and the bracketed time survive although both pass through the markup renderer.
  EXPECT_EQ(cap.out(),
            "  [09:05:03]  \x1b[2m○ queued\x1b[0m\n"
            "\x1b[2m  [tovrin] cell tracker ready\x1b[0m\n");
}

TEST_F(Badges, EmptyTimestampIsTheTimeNowAndJsonModeMovesLinesToStandardError) {
  Capture cap;
  // From here on standard output is reserved for JSON, so the lines meant for people must go
  // elsewhere.
  ui::set_json();
  ui::tick_line("running", std::nullopt, "");
  ui::transition_line("error");
  ui::status_line("error");
  EXPECT_EQ(cap.out(), "");
  // The time is matched by its shape because it comes from the clock. Only the first line is
  // looked at; the other two are held just to leaving standard output empty.
  EXPECT_TRUE(std::regex_search(cap.err(), std::regex(R"(^  \[\d\d:\d\d:\d\d\]  ● running\n)")))
      << cap.err();
}

}  // namespace
