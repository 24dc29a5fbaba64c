#include "ui/json.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "base/error.h"
#include "state/identity.h"
#include "ui/capture.h"
#include "ui/console.h"
#include "ui/messages.h"
#include "ui/output.h"

namespace {

using ui::Capture;
using ui::Renderer;

TEST(Json, NothingIsWrittenOutsideJsonMode) {
  Capture cap;
  ui::data({{"a", 1}}, {.command = "status"});
  EXPECT_EQ(cap.out() + cap.err(), "");
  EXPECT_FALSE(ui::is_json());
}

TEST(Json, EnvelopeKeysInOrderOnOneAsciiLine) {
  Capture cap;
  ui::set_json();
  base::Json payload = base::Json::object();
  payload["title"] = "Résumé — “quoted” \"x\"\n";
  payload["emoji"] = "\U0001F600";
  payload["n"] = 3;
  payload["bad"] = std::string("a\xff");
  ui::data(payload, {.command = "status"});
  ui::data(base::Json::object());
  EXPECT_EQ(cap.out(),
            "{\"tovrin\": \"" + std::string(state::identity::VERSION) + "\", \"schema\": 1, \"ok\": true, \"command\": \"status\", "
            "\"data\": {\"title\": \"R\\u00e9sum\\u00e9 \\u2014 \\u201cquoted\\u201d \\\"x\\\"\\n\", "
            "\"emoji\": \"\\ud83d\\ude00\", \"n\": 3, \"bad\": \"a\\ufffd\"}}\n"
            "{\"tovrin\": \"" + std::string(state::identity::VERSION) + "\", \"schema\": 1, \"ok\": true, \"command\": null, \"data\": {}}\n");
  EXPECT_EQ(cap.err(), "");
}

TEST(Json, LogLinesInBothModes) {
  for (Renderer r : {Renderer::Plain, Renderer::Styled}) {
    Capture cap({.renderer = r});
    ui::log_line("[12:00] \"quoted\" [bold]x[/bold]");
    ui::log_line("");
    EXPECT_EQ(cap.out(), "[12:00] \"quoted\" [bold]x[/bold]\n\n");
    ui::set_json();
    ui::log_line("é");
    ui::log_line("");
    ui::log_line("bad \xc3");
    ui::set_json(false);
    ui::log_line("back");
    EXPECT_EQ(cap.out(),
              "[12:00] \"quoted\" [bold]x[/bold]\n\n{\"line\": \"\\u00e9\"}\n{\"line\": \"\"}\n"
              "{\"line\": \"bad \\ufffd\"}\nback\n");
  }
}

TEST(Json, LogLinesKeepBytesInFilesAndOnlyColourOnATerminal) {
  const std::string line = "\x1b[32mok\x1b[0m \x1b]0;title\x07\x1b[2Jdone";
  {
    Capture cap;
    ui::log_line(line);
    EXPECT_EQ(cap.out(), line + "\n");
  }
  Capture cap({.out = {.terminal = true}});
  ui::log_line(line);
  EXPECT_EQ(cap.out(), "\x1b[32mok\x1b[0m done\x1b[0m\n");
}

TEST(Json, PinnedStreamSurvivesARedirectionAndFallsBackWhenClosed) {
  Capture cap;
  ui::set_json();
  term::StringStream elsewhere;
  cap.redirect_output(elsewhere);
  ui::data({{"k", 1}});
  EXPECT_NE(cap.out().find("\"k\": 1"), std::string::npos);
  EXPECT_EQ(elsewhere.str(), "");
  cap.out_stream().close();
  ui::log_line("after close");
  EXPECT_EQ(elsewhere.str(), "{\"line\": \"after close\"}\n");
}

TEST(Json, ConsoleFollowsTheModeAndHumanLinesLeaveStandardOutput) {
  Capture cap({.renderer = Renderer::Styled});
  ui::set_json();
  EXPECT_EQ(&ui::human(), &cap.err_stream());
  ui::console()->print("[bold]to err[/bold]");
  ui::emit("plain line");
  ui::header("Head");
  EXPECT_EQ(cap.out(), "");
  EXPECT_NE(cap.err().find("to err\nplain line\n"), std::string::npos);
  ui::set_json(false);
  ui::console()->print("to out");
  EXPECT_EQ(cap.out(), "to out\n");
}

TEST(Json, AWriteFailureReachesTheCaller) {
  Capture cap;
  ui::set_json();
  cap.out_stream().close();
  term::StringStream closed_too;
  closed_too.close();
  cap.redirect_output(closed_too);
  EXPECT_THROW(ui::data({{"k", 1}}), base::OsError);
}

// A command whose work goes on for another output (a log's copy) when standard output fails:
// the failure is kept, nothing more is written there, and standard output is itself again after.
TEST(Json, StandardOutputMayFailWhileAnotherOutputGoesOn) {
  Capture cap;
  ui::set_json();
  {
    ui::OutputMayFail may_fail;
    ui::log_line("taken");
    EXPECT_EQ(may_fail.failure(), 0);
    cap.out_stream().close();
    ui::log_line("lost");
    ui::data({{"k", 1}});
    may_fail.flush();
    EXPECT_EQ(may_fail.failure(), EBADF);
    EXPECT_NE(&ui::standard_output(), &cap.out_stream());
  }
  EXPECT_EQ(&ui::standard_output(), &cap.out_stream());
  EXPECT_THROW(ui::log_line("after"), base::OsError);
  EXPECT_EQ(cap.out(), "{\"line\": \"taken\"}\n");
}

}  // namespace
