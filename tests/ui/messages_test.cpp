#include "ui/messages.h"

#include <gtest/gtest.h>

#include "support/env_guard.h"
#include "ui/capture.h"
#include "ui/console.h"
#include "ui/json.h"
#include "ui/output.h"
#include "ui/style.h"

namespace {

using testing_support::EnvGuard;
using ui::Capture;
using ui::Renderer;

struct Printer {
  const char* name;
  void (*print)(std::string_view);
  bool always_err;
};

const Printer kPrinters[] = {
    {"ok", ui::ok, false},      {"warn", ui::warn, false}, {"info", ui::info, false},
    {"error", ui::error, true}, {"note", ui::note, true},  {"dim", ui::dim, false},
    {"header", ui::header, false},
};

class Messages : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.unset("NO_COLOR");
    env_.unset("FORCE_COLOR");
  }
  EnvGuard env_;
};

TEST_F(Messages, StreamsPerOperationAndEverythingOnStandardErrorInJsonMode) {
  for (Renderer r : {Renderer::Plain, Renderer::Styled}) {
    for (bool json : {false, true}) {
      for (const Printer& p : kPrinters) {
        Capture cap({.renderer = r});
        ui::set_json(json);
        p.print("[x] done");
        bool to_err = json || p.always_err;
        EXPECT_EQ(cap.out().empty(), to_err) << p.name << " json=" << json;
        EXPECT_NE((to_err ? cap.err() : cap.out()).find("[x] done"), std::string::npos)
            << p.name << " json=" << json << ": " << cap.out() << cap.err();
      }
    }
  }
}

TEST_F(Messages, PlainGoldenLinesWithoutColour) {
  Capture cap({.renderer = Renderer::Plain});
  ui::ok("Saved");
  ui::warn("Careful");
  ui::info("Note this");
  ui::dim("quiet");
  ui::error("Failed");
  ui::note("");
  ui::note("two\nlines");
  EXPECT_EQ(cap.out(), "✓  Saved\n⚠  Careful\nℹ  Note this\nquiet\n");
  EXPECT_EQ(cap.err(), "✗  Failed\n\ntwo\nlines\n");
}

TEST_F(Messages, PlainColoursTheGlyphNotTheSeparator) {
  Capture cap({.out = {.terminal = true}, .err = {.terminal = true}, .renderer = Renderer::Plain});
  ui::ok("Saved");
  ui::error("Failed");
  ui::note("n");
  EXPECT_EQ(cap.out(), "\x1b[1;32m✓\x1b[0m  Saved\n");
  EXPECT_EQ(cap.err(), "\x1b[1;31m✗\x1b[0m  \x1b[1;31mFailed\x1b[0m\n\x1b[2mn\x1b[0m\n");
}

TEST_F(Messages, ColourIsDecidedForTheStreamWrittenTo) {
  // Standard output on a terminal, standard error into a file: no codes reach the file.
  for (Renderer r : {Renderer::Plain, Renderer::Styled}) {
    Capture cap({.out = {.terminal = true}, .err = {.terminal = false}, .renderer = r});
    ui::error("Failed");
    ui::emit(ui::style("failure", "x"), {.err = true});
    EXPECT_EQ(cap.err(), "✗  Failed\nx\n");
    ui::ok("fine");
    EXPECT_EQ(cap.out(), "\x1b[1;32m✓\x1b[0m  fine\n");
  }
  // And the other way round.
  Capture cap({.out = {.terminal = false}, .err = {.terminal = true}, .renderer = Renderer::Plain});
  ui::ok("fine");
  ui::error("bad");
  EXPECT_EQ(cap.out(), "✓  fine\n");
  EXPECT_EQ(cap.err(), "\x1b[1;31m✗\x1b[0m  \x1b[1;31mbad\x1b[0m\n");
}

TEST_F(Messages, StyledLinesOnATerminal) {
  Capture cap({.out = {.terminal = true}, .renderer = Renderer::Styled});
  ui::ok("[x] done");
  ui::warn("w");
  ui::info("i");
  ui::dim("d");
  EXPECT_EQ(cap.out(),
            "\x1b[1;32m✓\x1b[0m  [x] done\n\x1b[1;33m⚠\x1b[0m  w\n\x1b[36mℹ\x1b[0m  i\n"
            "\x1b[2md\x1b[0m\n");
}

TEST_F(Messages, OutsideTextReachesATerminalWithoutControlSequences) {
  const std::string hostile = "title\x1b]52;c;ZXZpbA==\x07 \x1b[31mred\x1b[0m\r";
  {
    Capture cap({.out = {.terminal = true}, .renderer = Renderer::Styled});
    ui::ok(hostile);
    EXPECT_EQ(cap.out(), "\x1b[1;32m✓\x1b[0m  title red\n");
  }
  {
    Capture cap({.out = {.terminal = true}, .renderer = Renderer::Plain});
    ui::info(hostile);  // the plain renderer keeps colour sequences, nothing else
    EXPECT_EQ(cap.out(), "\x1b[36mℹ\x1b[0m  title \x1b[31mred\x1b[0m\n");
  }
  for (Renderer r : {Renderer::Plain, Renderer::Styled}) {
    Capture cap({.renderer = r});  // a file keeps the bytes
    ui::dim(hostile);
    EXPECT_EQ(cap.out(), hostile + "\n");
  }
}

TEST_F(Messages, HeaderForms) {
  {
    Capture cap({.renderer = Renderer::Plain});
    ui::header("Local storage");
    std::string rule;
    for (int i = 0; i < 60; ++i) rule += "─";
    EXPECT_EQ(cap.out(), "\n" + rule + "\n  Local storage\n" + rule + "\n");
  }
  struct Width {
    size_t letters;
    const char* tail;
    size_t rule;
  };
  const Width widths[] = {{56, "", 60}, {57, "", 61}, {70, "", 74}, {55, "—", 60}};
  for (const Width& w : widths) {
    Capture cap({.renderer = Renderer::Plain});
    ui::header(std::string(w.letters, 'a') + w.tail);
    std::string first = cap.out().substr(1, cap.out().find('\n', 1) - 1);
    EXPECT_EQ(first.size(), w.rule * 3) << w.letters << w.tail;  // "─" is three bytes
  }
  {
    Capture cap({.out = {.width = 21}, .renderer = Renderer::Styled});
    ui::header("[x] head");
    EXPECT_EQ(cap.out(), "───── [x] head ──────\n");
  }
  {
    Capture cap({.out = {.terminal = true, .width = 9}, .renderer = Renderer::Styled});
    ui::header("ab");
    EXPECT_EQ(cap.out(), "\x1b[92m──\x1b[0m \x1b[1mab\x1b[0m \x1b[92m───\x1b[0m\n");
  }
  for (Renderer r : {Renderer::Plain, Renderer::Styled}) {
    Capture cap({.renderer = r, .compact = true});
    ui::header("[x] Compact");
    ui::set_compact(false);
    ui::header("x");
    EXPECT_EQ(cap.out().substr(0, 12), "[x] Compact\n");
    EXPECT_GT(cap.out().size(), 20u);
  }
}

}  // namespace
