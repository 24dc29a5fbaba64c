/*
 * Tests what is learned about a terminal from its descriptor and the environment: whether colour
 * may be used, how many colours, how wide it is, and how to reach an empty row. The colour tests
 * first unset the variables that matter and then set only those of the case. The fresh-row tests
 * replay the bytes on a simulated screen and judge the resulting rows, not the sequence that was
 * chosen.
 */
#include "term/terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "support/env_guard.h"
#include "support/pty.h"
#include "term/stream.h"

namespace {

using term::ColorDepth;
using testing_support::EnvGuard;

// Variables inherited from the shell or build machine would otherwise decide the outcome of a
// case.
void clear_colour_env(EnvGuard& env) {
  for (const char* name : {"NO_COLOR", "FORCE_COLOR", "TERM", "COLORTERM"}) env.unset(name);
}

TEST(Terminal, ColourDecisionFollowsNoColorThenForceColorThenTheStream) {
  struct Case {
    // An unset variable and an empty one are different cases, which is why these are optional.
    std::optional<std::string> no_color, force_color;
    bool tty;
    bool allowed;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, true, true},
      {std::nullopt, std::nullopt, false, false},
      {"", "1", true, false},            // NO_COLOR present, even empty, wins over everything
      {std::nullopt, "0", false, true},  // any non-empty FORCE_COLOR forces colour on
      {std::nullopt, "", false, false},  // an empty FORCE_COLOR changes nothing
  };
  for (const auto& c : cases) {
    EnvGuard env;
    clear_colour_env(env);
    if (c.no_color) env.set("NO_COLOR", *c.no_color);
    if (c.force_color) env.set("FORCE_COLOR", *c.force_color);
    EXPECT_EQ(term::color_allowed(c.tty), c.allowed);
    // The depth must agree with the yes or no above, though TERM is unset here.
    EXPECT_EQ(term::color_depth(c.tty) != ColorDepth::None, c.allowed);
  }
}

TEST(Terminal, DepthFromTermAndColorterm) {
  struct Case {
    const char* term;
    const char* colorterm;
    ColorDepth depth;
  };
  // COLORTERM outranks TERM, so even "screen" gets full colour with "24bit", while "dumb" means no
  // colour on a real terminal.
  const Case cases[] = {
      {"xterm", "", ColorDepth::Standard},
      {"xterm-256color", "", ColorDepth::Extended},
      {"xterm-256color", "truecolor", ColorDepth::TrueColor},
      {"screen", "24bit", ColorDepth::TrueColor},
      {"dumb", "", ColorDepth::None},
  };
  for (const auto& c : cases) {
    EnvGuard env;
    clear_colour_env(env);
    env.set("TERM", c.term);
    env.set("COLORTERM", c.colorterm);
    EXPECT_EQ(term::color_depth(true), c.depth) << c.term << " " << c.colorterm;
  }
  EnvGuard env;
  clear_colour_env(env);
  env.set("TERM", "dumb");
  env.set("FORCE_COLOR", "1");
  // Forcing colour overrides both the dumb terminal and the stream that isn't one, but promises no
  // more than the basic colours.
  EXPECT_EQ(term::color_depth(false), ColorDepth::Standard);
}

TEST(Terminal, FilesAreNoTerminalAndWidthFallsBackToColumns) {
  // /dev/null is a character device like a terminal, so this needs more than a check of the file
  // type.
  int fd = ::open("/dev/null", O_WRONLY);
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(term::is_terminal(fd));
  EXPECT_FALSE(term::window_size(fd));
  EnvGuard env;
  env.set("COLUMNS", "123");
  EXPECT_EQ(term::terminal_width(fd), 123);
  env.set("COLUMNS", "zero");
  // A value that isn't a number is passed over, and the width falls back to 80.
  EXPECT_EQ(term::terminal_width(fd), 80);
  ::close(fd);
  EXPECT_FALSE(term::is_terminal(-1));
}

TEST(Terminal, FreshLineLeavesNoEmptyRowAndKeepsWhatStandsBefore) {
  struct Case {
    const char* name;
    std::string before;  ///< as the terminal receives it (a line end is "\r\n")
    std::string kept;  ///< the screen's rows above the fresh one
  };
  // The awkward case is the full row: after 20 characters on 20 columns the cursor waits at the
  // edge, and a terminal wraps only when the next character arrives. Moving down too eagerly there
  // would leave an empty row. A row already empty, or just erased, must be used as it is, without
  // adding another.
  const Case cases[] = {
      {"at the start of a row", "done\r\n", "done"},
      {"after a ^C echoed at the start of a row", "done\r\n^C", "done\n^C"},
      {"after a ^C echoed behind a question", "Kaggle username: ^C", "Kaggle username: ^C"},
      {"a full row with its wrap pending", std::string(20, 'x'), std::string(20, 'x')},
      {"on the row a spinner erased", "done\r\n⠋ Checking…\r\x1b[2K", "done"},
  };
  for (const Case& c : cases) {
    // Six rows are more than the cases fill, so nothing scrolls out of the text compared below.
    testing_support::VirtualScreen screen(20, 6);
    screen.feed(c.before);
    screen.feed(term::fresh_line(20));
    EXPECT_EQ(screen.cursor_column(), 0) << c.name;
    screen.feed("next");
    // An extra empty row would show as a second line feed before "next", and an overwritten one as
    // missing kept text.
    EXPECT_EQ(screen.text(), c.kept + "\nnext") << c.name;
  }
}

// The fresh row is a terminal's matter: a file or a pipe gets no byte of it.
TEST(Terminal, ToFreshRowWritesOnlyToATerminal) {
  // Both streams have the same width, so only the terminal flag can explain a difference.
  term::StringStream tty({.terminal = true, .width = 20}), notty({.terminal = false, .width = 20});
  term::to_fresh_row(tty);
  term::to_fresh_row(notty);
  EXPECT_EQ(tty.str(), term::fresh_line(20));
  EXPECT_EQ(notty.str(), "");
}

}  // namespace
