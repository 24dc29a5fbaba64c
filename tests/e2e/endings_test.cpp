// How the built binary ends when its audience is hostile or gone: Kaggle's text never drives the
// terminal, and an output nobody can write to ends the program quietly, never by an abort.
#include <gtest/gtest.h>

#include "support/fake_kaggle.h"
#include "support/process.h"
#include "support/pty.h"
#include "support/temp_dir.h"

namespace {

using testing_support::FakeKaggle;
using testing_support::ProcessResult;
using testing_support::Reply;
using testing_support::Sink;

// What a hostile server may put in an error message: a clipboard write (OSC 52), a screen
// clear, a window title, an 8-bit CSI and a device control string.
const std::string HOSTILE = "bad key \x1b]52;c;cm0gLXJmIH4=\x07 \x1b[2J \x1b]0;owned\x1b\\ \xc2\x9b" "31m \x1bPq#0\x1b\\ end";

class Endings : public ::testing::Test {
 protected:
  std::map<std::string, std::optional<std::string>> env() {
    auto vars = kaggle.env();
    vars.insert({{"HOME", home.path().string()},
                 {"TOVRIN_CONFIG_DIR", (home / "config").string()},
                 {"TOVRIN_DATA_DIR", (home / "data").string()},
                 {"KAGGLE_CONFIG_DIR", std::nullopt},
                 {"TOVRIN_NO_REPL", "1"}});
    return vars;
  }
  ProcessResult tovrin(const std::vector<std::string>& args, Sink out = Sink::Pipe, Sink err = Sink::Pipe) {
    return testing_support::run_tovrin(args, {.env = env(), .out = out, .err = err});
  }
  void refuse_sign_in(const std::string& message = "Unauthenticated", int times = 1) {
    kaggle.script("GetAcceleratorQuotaStatistics", Reply::error(401, message), times);
  }

  testing_support::TempDir home;
  FakeKaggle kaggle;
};

TEST_F(Endings, KaggleTextReachesATerminalWithoutControlSequences) {
  refuse_sign_in(HOSTILE);
  auto vars = env();
  vars.erase("TOVRIN_NO_REPL");
  auto session = testing_support::PtySession::spawn({testing_support::tovrin_binary().string(), "whoami"},
                                                    {.env = vars});
  EXPECT_EQ(session->wait_exit(), 1);
  const std::string& raw = session->output();
  EXPECT_NE(raw.find("Kaggle auth failed: 401 Unauthorized: bad key"), std::string::npos) << testing::PrintToString(raw);
  EXPECT_NE(raw.find(" end"), std::string::npos) << testing::PrintToString(raw);
  for (std::string sequence : {"\x1b]", "\x1b[2J", "\x1bP", "\xc2\x9b", "\x07"}) {
    EXPECT_EQ(raw.find(sequence), std::string::npos) << testing::PrintToString(raw);
  }
}

TEST_F(Endings, ASlowSignInShowsTheSpinnerOnATerminal) {
  kaggle.script("GetAcceleratorQuotaStatistics", Reply::json({}).after(2));
  auto vars = env();
  vars.erase("TOVRIN_NO_REPL");
  auto session = testing_support::PtySession::spawn({testing_support::tovrin_binary().string(), "whoami"},
                                                    {.env = vars});
  session->wait_for("Waiting for Kaggle…");
  EXPECT_EQ(session->wait_exit(), 0);
  EXPECT_EQ(session->screen().text().find("Waiting for Kaggle…"), std::string::npos);  // erased
  EXPECT_NE(session->screen().text().find("Logged in as: tester"), std::string::npos);
}

TEST_F(Endings, KaggleTextOnAPipeKeepsItsBytes) {
  refuse_sign_in(HOSTILE);
  ProcessResult r = tovrin({"whoami"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(HOSTILE), std::string::npos) << r.err;
}

TEST_F(Endings, AnOutputThatCannotBeWrittenEndsQuietlyWithTheStatus) {
  struct Row {
    const char* name;
    std::vector<std::string> args;
    Sink out, err;
    bool refused_sign_in;
    int status;
  } rows[] = {
      {"json failure to a gone reader", {"--json", "whoami"}, Sink::ReaderGone, Sink::Pipe, true, 1},
      {"json document to a closed output", {"--json", "commands"}, Sink::Closed, Sink::Pipe, false, 1},
      {"json question to a closed output", {"--json", "auth", "--setup"}, Sink::Closed, Sink::Pipe, false, 2},
      {"listing to a gone reader", {"commands"}, Sink::ReaderGone, Sink::Pipe, false, 1},
      {"failure report to a closed error stream", {"whoami"}, Sink::Pipe, Sink::Closed, true, 1},
      {"failure report to a full error stream", {"--json", "commands"}, Sink::Full, Sink::Full, false, 1},
      {"json failure with both gone", {"--json", "whoami"}, Sink::ReaderGone, Sink::Closed, true, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.refused_sign_in) refuse_sign_in();
    ProcessResult r = tovrin(row.args, row.out, row.err);
    EXPECT_EQ(r.status, row.status) << r.err;
    EXPECT_EQ(r.err.find("terminate"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("OSError"), std::string::npos) << r.err;
  }
}

}  // namespace
