// The front door through the built binary: help, suggestions, retired names, JSON mode,
// the bare call and the exit statuses.
#include <gtest/gtest.h>

#include "base/json.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using testing_support::ProcessResult;

// Each test runs the built binary as a child process and checks its exit status, stdout and stderr
// separately. The fixture gives every test its own temporary home, which all runs within that test
// share. Across the cases, status 2 marks a command line that was not accepted and status 1 a
// known command that could not run.
class FrontDoor : public ::testing::Test {
 protected:
  // The nullopt entries carry no value, so folders set in the developer's shell are not passed on;
  // COLUMNS fixes the width of the help.
  ProcessResult tovrin(const std::vector<std::string>& args) {
    return testing_support::run_tovrin(args, {.env = {{"HOME", home.path().string()},
                                                      {"XDG_CONFIG_HOME", std::nullopt},
                                                      {"XDG_DATA_HOME", std::nullopt},
                                                      {"TOVRIN_CONFIG_DIR", std::nullopt},
                                                      {"TOVRIN_DATA_DIR", std::nullopt},
                                                      {"TOVRIN_NO_REPL", std::nullopt},
                                                      {"COLUMNS", "80"}}});
  }
  testing_support::TempDir home;
};

TEST_F(FrontDoor, HelpShowsTheSectionsInOrder) {
  ProcessResult r = tovrin({"--help"});
  EXPECT_EQ(r.status, 0);
  size_t at = 0;
  for (const char* heading : {"Options:", "Getting started:", "Running:", "Datasets:", "Configuration:", "Other:"}) {
    size_t found = r.out.find(std::string("\n") + heading + "\n", at);
    // Must stop here on a miss: npos + 1 wraps to 0, and the next search would restart from the
    // top, losing the order check.
    ASSERT_NE(found, std::string::npos) << heading;
    at = found + 1;
  }
  // The spaces around the name match a command's row, not the word in prose.
  EXPECT_EQ(r.out.find("  commands "), std::string::npos);
  EXPECT_EQ(r.out.find("  list "), std::string::npos);
}

TEST_F(FrontDoor, BareCallWithoutATerminalPrintsTheHelpOnStderr) {
  ProcessResult r = tovrin({});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, tovrin({"--help"}).out);
}

TEST_F(FrontDoor, NearMissAndRetiredName) {
  ProcessResult pus = tovrin({"pus"});
  EXPECT_EQ(pus.status, 2);
  EXPECT_NE(pus.err.find("No such command 'pus'.  Did you mean 'push'?"), std::string::npos) << pus.err;

  ProcessResult list = tovrin({"--json", "list"});
  EXPECT_EQ(list.out, "");
  // rfind from position 0 can match only at the start, so the notice must come first; more may
  // follow it.
  EXPECT_EQ(list.err.rfind("DeprecationWarning: 'tovrin list' is deprecated and will be removed in a future release.  "
                           "Use 'tovrin notebooks' instead.\n",
                           0),
            0u)
      << list.err;
}

TEST_F(FrontDoor, JsonModeAndItsPlace) {
  ProcessResult cmds = tovrin({"--json", "commands"});
  EXPECT_EQ(cmds.status, 0);
  // Empty output would pass the next check, as size() - 1 wraps to npos; otherwise that check
  // means exactly one line, newline-terminated.
  ASSERT_FALSE(cmds.out.empty());
  EXPECT_EQ(cmds.out.find('\n'), cmds.out.size() - 1);
  EXPECT_EQ(base::json::parse(cmds.out)["command"], "commands");

  ProcessResult late = tovrin({"status", "--json"});
  EXPECT_EQ(late.status, 2);
  EXPECT_EQ(late.out, "");
}

TEST_F(FrontDoor, ReplRefusesWithoutATerminal) {
  ProcessResult r = tovrin({"repl"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("No usable terminal — the shell needs one."), std::string::npos);
}

}  // namespace
