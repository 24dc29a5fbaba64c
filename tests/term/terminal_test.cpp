#include "term/terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "support/env_guard.h"

namespace {

using term::ColorDepth;
using testing_support::EnvGuard;

void clear_colour_env(EnvGuard& env) {
  for (const char* name : {"NO_COLOR", "FORCE_COLOR", "TERM", "COLORTERM"}) env.unset(name);
}

TEST(Terminal, ColourDecisionFollowsNoColorThenForceColorThenTheStream) {
  struct Case {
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
    EXPECT_EQ(term::color_depth(c.tty) != ColorDepth::None, c.allowed);
  }
}

TEST(Terminal, DepthFromTermAndColorterm) {
  struct Case {
    const char* term;
    const char* colorterm;
    ColorDepth depth;
  };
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
  EXPECT_EQ(term::color_depth(false), ColorDepth::Standard);
}

TEST(Terminal, FilesAreNoTerminalAndWidthFallsBackToColumns) {
  int fd = ::open("/dev/null", O_WRONLY);
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(term::is_terminal(fd));
  EXPECT_FALSE(term::window_size(fd));
  EnvGuard env;
  env.set("COLUMNS", "123");
  EXPECT_EQ(term::terminal_width(fd), 123);
  env.set("COLUMNS", "zero");
  EXPECT_EQ(term::terminal_width(fd), 80);
  ::close(fd);
  EXPECT_FALSE(term::is_terminal(-1));
}

}  // namespace
