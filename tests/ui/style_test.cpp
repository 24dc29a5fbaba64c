#include "ui/style.h"

#include <gtest/gtest.h>

#include "support/env_guard.h"
#include "ui/capture.h"
#include "ui/console.h"
#include "ui/output.h"

namespace {

using testing_support::EnvGuard;
using ui::Capture;
using ui::Renderer;

void no_colour_env(EnvGuard& env) {
  env.unset("NO_COLOR");
  env.unset("FORCE_COLOR");
}

TEST(Style, PlainRendererColoursOnlyForATerminalOrWhenForced) {
  struct Case {
    const char* name;
    bool tty;
    std::optional<std::string> no_color, force_color;
    std::string expected;
  };
  const Case cases[] = {
      {"redirected", false, {}, {}, "✓"},
      {"terminal", true, {}, {}, "\x1b[1;32m✓\x1b[0m"},
      {"NO_COLOR empty beats FORCE_COLOR and a terminal", true, "", "1", "✓"},
      {"FORCE_COLOR 0 colours a file", false, {}, "0", "\x1b[1;32m✓\x1b[0m"},
      {"FORCE_COLOR empty changes nothing", false, {}, "", "✓"},
  };
  for (const auto& c : cases) {
    EnvGuard env;
    no_colour_env(env);
    if (c.no_color) env.set("NO_COLOR", *c.no_color);
    if (c.force_color) env.set("FORCE_COLOR", *c.force_color);
    Capture cap({.out = {.terminal = c.tty}, .renderer = Renderer::Plain});
    EXPECT_EQ(ui::style("success", "✓"), c.expected) << c.name;
    EXPECT_EQ(ui::supports_color(), c.expected != "✓") << c.name;
  }
}

TEST(Style, EveryRoleInBothRenderers) {
  EnvGuard env;
  no_colour_env(env);
  for (const auto& [role, entry] : ui::PALETTE) {
    {
      Capture cap({.out = {.terminal = true}, .renderer = Renderer::Plain});
      std::string expected = entry.ansi.empty() ? "x" : std::string(entry.ansi) + "x\x1b[0m";
      EXPECT_EQ(ui::style(role, "x"), expected) << role;
    }
    Capture cap({.renderer = Renderer::Styled});
    std::string expected =
        entry.rich.empty() ? "x" : "[" + std::string(entry.rich) + "]x[/" + std::string(entry.rich) + "]";
    EXPECT_EQ(ui::style(role, "x"), expected) << role;
  }
  for (Renderer r : {Renderer::Plain, Renderer::Styled}) {
    Capture cap({.out = {.terminal = true}, .renderer = r});
    EXPECT_EQ(ui::style("no-such-role", "[x]"), "[x]");
    EXPECT_EQ(ui::style("plain", "[x]"), "[x]");
  }
}

TEST(Style, LiteralEscapesOnlyForTheStyledRenderer) {
  {
    Capture cap({.renderer = Renderer::Plain});
    EXPECT_EQ(ui::literal("[x] C:\\"), "[x] C:\\");
    EXPECT_EQ(ui::console(), nullptr);
    EXPECT_EQ(ui::err_console(), nullptr);
    EXPECT_FALSE(ui::is_rich());
  }
  Capture cap({.renderer = Renderer::Styled});
  EXPECT_EQ(ui::literal("[x] C:\\"), "\\[x] C:\\\\");
  ui::emit(ui::style("failure", ui::literal("[x] C:\\")));
  EXPECT_EQ(cap.out(), "[x] C:\\\n");
  EXPECT_TRUE(ui::is_rich());
}

TEST(Output, CompactComesFromTheEnvironmentOnceAtLoad) {
  const std::pair<std::optional<std::string>, bool> cases[] = {
      {std::nullopt, false}, {"", false}, {"0", true}, {"false", true}, {"1", true}};
  for (const auto& [value, compact] : cases) {
    EnvGuard env;
    if (value) env.set("TOVRIN_COMPACT", *value);
    else env.unset("TOVRIN_COMPACT");
    ui::init();
    EXPECT_EQ(ui::is_compact(), compact) << value.value_or("(unset)");
    env.set("TOVRIN_COMPACT", compact ? "" : "1");  // later changes are not read
    EXPECT_EQ(ui::is_compact(), compact);
    ui::set_compact(!compact);
    EXPECT_EQ(ui::is_compact(), !compact);
  }
  ui::init();
  EXPECT_EQ(ui::renderer(), TOVRIN_STYLED ? Renderer::Styled : Renderer::Plain);
  EXPECT_FALSE(ui::is_json());
}

TEST(Output, ConsoleDrawsForItsStreamsWidthAndDepth) {
  Capture cap({.out = {.terminal = true, .width = 12, .depth = term::ColorDepth::TrueColor},
               .renderer = Renderer::Styled});
  ui::Console& c = *ui::console();
  EXPECT_EQ(c.width(), 12);
  EXPECT_TRUE(c.is_terminal());
  c.print("[#5f6b60]x[/#5f6b60]\x1b[2Jy");
  term::Table t({.box = term::Box::ROUNDED});
  t.add_column(term::Text("a"));
  t.add_row({term::Text("a long cell")});
  c.print(t);
  c.write("raw\x1b[H");
  ui::err_console()->print("[bold]e[/bold]");
  EXPECT_EQ(cap.out(),
            "\x1b[38;2;95;107;96mx\x1b[0my\n"
            "╭──────────╮\n│ a        │\n├──────────┤\n│ a long   │\n│ cell     │\n╰──────────╯\n"
            "raw\x1b[H");
  EXPECT_EQ(cap.err(), "e\n");  // standard error is a file here: no codes
}

}  // namespace
