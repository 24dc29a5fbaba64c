// The service layer's failures and the commands' refusals, worded by the one ending mapper: the
// same text and status for a one-shot run and for a line of the shell, in JSON mode as in text
// mode.
#include "commands/ending.h"

#include <gtest/gtest.h>

#include <exception>
#include <string>
#include <vector>

#include "base/icu.h"
#include "base/shared_library.h"
#include "base/text.h"
#include "cli/errors.h"
#include "commands/main.h"
#include "commands/root.h"
#include "service/failures.h"
#include "support/env_guard.h"
#include "term/sanitize.h"
#include "ui/capture.h"
#include "ui/json.h"
#include "ui/messages.h"

namespace {

using Source = service::PushRejected::Source;

TEST(Ending, ServiceFailuresEndWithTheirWordsAndStatusOne) {
  struct Row {
    const char* name;
    std::exception_ptr failure;
    std::string text;
  } rows[] = {
      {"sign-in refused",
       std::make_exception_ptr(
           service::SignInRefused("401 Unauthorized: Unauthenticated",
                                 kaggle::CredentialsPlace::file("/home/me/.kaggle/kaggle.json"))),
       "❌  Kaggle auth failed: 401 Unauthorized: Unauthenticated\n"
       "    Credentials file: /home/me/.kaggle/kaggle.json\n"
       "    Get a fresh token at: https://www.kaggle.com/settings → API Tokens → Generate New Token\n"
       "    Or a kaggle.json at: https://www.kaggle.com/settings → Legacy API Credentials → Create Legacy API Key\n"
       "    Then run: tovrin auth --setup"},
      {"sign-in refused, the token given in KAGGLE_API_TOKEN",
       std::make_exception_ptr(service::SignInRefused(
           "The access token is not active", {kaggle::CredentialsPlace::Kind::TokenVariable, "KAGGLE_API_TOKEN"})),
       "❌  Kaggle auth failed: The access token is not active\n"
       "    Access token from: KAGGLE_API_TOKEN\n"
       "    Get a fresh token at: https://www.kaggle.com/settings → API Tokens → Generate New Token\n"
       "    Or a kaggle.json at: https://www.kaggle.com/settings → Legacy API Credentials → Create Legacy API Key\n"
       "    Then run: tovrin auth --setup"},
      {"sign-in refused, the pair in the environment",
       std::make_exception_ptr(service::SignInRefused(
           "401 Unauthorized: Unauthenticated",
           {kaggle::CredentialsPlace::Kind::PairVariables, "KAGGLE_USERNAME and KAGGLE_KEY"})),
       "❌  Kaggle auth failed: 401 Unauthorized: Unauthenticated\n"
       "    Credentials from: KAGGLE_USERNAME and KAGGLE_KEY\n"
       "    Get a fresh token at: https://www.kaggle.com/settings → API Tokens → Generate New Token\n"
       "    Or a kaggle.json at: https://www.kaggle.com/settings → Legacy API Credentials → Create Legacy API Key\n"
       "    Then run: tovrin auth --setup"},
      {"network library missing",
       std::make_exception_ptr(service::NetworkLibraryMissing("libcurl.so.4 could not be loaded: not found")),
       "❌  Could not import the Kaggle API class.\n"
       "    Install the library it needs, e.g. `sudo apt install libcurl4 libssl3` (libcurl.so.4 could not be "
       "loaded: not found).\n"
       "    If it is installed outside the system folders, add its folder to LD_LIBRARY_PATH first."},
      {"ICU missing",
       std::make_exception_ptr(base::icu::Missing(base::LibraryMissing("libicuuc.so.72", "not found"))),
       "❌  Could not load ICU, the Unicode library that reads a title for its slug.\n"
       "    Install the library it needs, e.g. `sudo apt install " + base::icu::package() +
           "` (libicuuc.so.72 could not be loaded: not found).\n"
       "    If it is installed outside the system folders, add its folder to LD_LIBRARY_PATH first."},
      {"push rejected with an error text and two tags",
       std::make_exception_ptr(service::PushRejected("Slug is taken", {{Source::Tag, "x y"}, {Source::Tag, "z"}})),
       "❌  Kaggle rejected the push.\n    Slug is taken\n    invalid tag: x y\n    invalid tag: z\n"
       "    Nothing was started; fix the above and push again."},
      {"push rejected by a blank error alone", std::make_exception_ptr(service::PushRejected("", {})),
       "❌  Kaggle rejected the push.\n    \n    Nothing was started; fix the above and push again."},
      {"push rejected for every kind of entry",
       std::make_exception_ptr(service::PushRejected("", {{Source::Dataset, "o/d"},
                                                          {Source::Notebook, "o/k"},
                                                          {Source::Competition, "7"},
                                                          {Source::Model, "m/f/v/1"},
                                                          {Source::Tag, "t"}})),
       "❌  Kaggle rejected the push.\n    invalid dataset: o/d\n    invalid notebook: o/k\n"
       "    invalid competition: 7\n    invalid model: m/f/v/1\n    invalid tag: t\n"
       "    Nothing was started; fix the above and push again."},
      {"listing refused",
       std::make_exception_ptr(service::ListingRefused("tester/weather-data/2", "Dataset is being processed")),
       "❌  Kaggle could not list files for tester/weather-data/2:\n    Dataset is being processed"},
  };
  for (const auto& r : rows) {
    for (cli::Mode mode : {cli::Mode::OneShot, cli::Mode::Shell}) {
      for (bool json : {false, true}) {
        const std::string where = std::string(r.name) + (mode == cli::Mode::Shell ? ", shell" : ", one-shot") +
                                  (json ? ", JSON" : "");
        ui::Capture cap;
        if (json) ui::set_json();
        EXPECT_EQ(commands::ending_status(r.failure, mode, "push"), 1) << where;
        EXPECT_EQ(cap.err(), r.text + "\n") << where;
        EXPECT_EQ(cap.out(), "") << where;  // a process exit has no envelope
      }
    }
  }
}

// The names a rejected push lists come from Kaggle's answer: on a terminal one cannot print a
// line of tovrin's own or turn its row around; elsewhere its bytes pass as they are.
TEST(Ending, ARejectedPushsNamesCannotForgeALineOnATerminal) {
  const std::string forged = "me/data\n\u2713  Pushed \u2014 Kaggle is queuing:  tester/other \u202Eevil";
  const auto rejection = std::make_exception_ptr(service::PushRejected("", {{Source::Dataset, forged}}));
  for (bool terminal : {true, false}) {
    ui::Capture cap({.err = {.terminal = terminal}});
    EXPECT_EQ(commands::ending_status(rejection, cli::Mode::OneShot, "push"), 1);
    const std::string shown = term::strip_sgr(cap.err());
    const std::string name = terminal ? "me/data\u21b5\u2713  Pushed \u2014 Kaggle is queuing:  tester/other evil" : forged;
    EXPECT_NE(shown.find("invalid dataset: " + name + "\n"), std::string::npos) << terminal << shown;
  }
}

// A refusal the command threw without printing: its error line on standard error and its
// remedy lines on the human stream (standard error too in JSON mode, which writes no envelope),
// then 1, in the shell as in a one-shot run.
TEST(Ending, ARefusalPrintsItsReasonThenItsRemedyAndEndsWithOne) {
  const commands::Refusal with_remedy(
      "Runtime 'a100' not found.",
      {{"Available: default, gpu"}, commands::Remedy::muted("Add one with:  tovrin runtime add <name> --gpu")});
  const commands::Refusal reason_alone("Notebook not found: /work/nb.ipynb");
  const std::string error = "✗  Runtime 'a100' not found.\n";
  const std::string remedy = "ℹ  Available: default, gpu\nAdd one with:  tovrin runtime add <name> --gpu\n";
  struct Row {
    const char* name;
    const commands::Refusal& refusal;
    bool json;
    std::string out;
    std::string err;
  } rows[] = {
      {"reason and remedy", with_remedy, false, remedy, error},
      {"reason and remedy, JSON", with_remedy, true, "", error + remedy},
      {"reason alone", reason_alone, false, "", "✗  Notebook not found: /work/nb.ipynb\n"},
      {"reason alone, JSON", reason_alone, true, "", "✗  Notebook not found: /work/nb.ipynb\n"},
  };
  for (const auto& r : rows) {
    for (cli::Mode mode : {cli::Mode::OneShot, cli::Mode::Shell}) {
      const std::string where = std::string(r.name) + (mode == cli::Mode::Shell ? ", shell" : ", one-shot");
      ui::Capture cap;
      if (r.json) ui::set_json();
      EXPECT_EQ(commands::ending_status(std::make_exception_ptr(r.refusal), mode, "execute"), 1) << where;
      EXPECT_EQ(cap.out(), r.out) << where;
      EXPECT_EQ(cap.err(), r.err) << where;
    }
  }
}

// On a terminal the lines carry the styling the output layer's own printers give them, byte
// for byte.
TEST(Ending, ARefusalOnATerminalIsStyledAsItsPrintersStyleIt) {
  const commands::Refusal refusal(
      "'x' is not a valid dataset reference.",
      {{"Expected  owner/slug"}, commands::Remedy::muted("Find the ref with:  tovrin dataset search <query>")});
  const ui::Capture::Options terminal{.out = {.terminal = true}, .err = {.terminal = true}};
  for (bool json : {false, true}) {
    std::string out, err;
    {
      ui::Capture printed(terminal);
      if (json) ui::set_json();
      ui::error("'x' is not a valid dataset reference.");
      ui::info("Expected  owner/slug");
      ui::dim("Find the ref with:  tovrin dataset search <query>");
      out = printed.out();
      err = printed.err();
    }
    EXPECT_NE(err.find("\x1b["), std::string::npos) << "the error line is styled";
    ui::Capture cap(terminal);
    if (json) ui::set_json();
    EXPECT_EQ(commands::ending_status(std::make_exception_ptr(refusal), cli::Mode::OneShot), 1);
    EXPECT_EQ(cap.out(), out) << (json ? "JSON" : "text");
    EXPECT_EQ(cap.err(), err) << (json ? "JSON" : "text");
  }
}

constexpr const char* KEY = "0123456789abcdef0123456789abcdef";

// The credentials present: a legacy pair holding KEY, and no token.
void sign_in_with_key(testing_support::EnvGuard& env) {
  env.unset("KAGGLE_API_TOKEN");
  env.set("HOME", "/nonexistent");
  env.set("KAGGLE_USERNAME", "tester");
  env.set("KAGGLE_KEY", KEY);
}

// A token or the key in use typed on the command line, quoted back by a usage error or a refusal:
// hidden, and the rest of the text as it was.
TEST(Ending, ATokenOrKeyTypedOnTheCommandLineIsNeverQuotedBack) {
  const std::string key = KEY;
  testing_support::EnvGuard env;
  sign_in_with_key(env);
  const std::string token = "KGAT_0123456789abcdef0123456789abcdef";
  struct Row {
    const char* name;
    std::exception_ptr ending;
    int status;
    std::string err;
  } rows[] = {
      {"a usage error quoting a token", std::make_exception_ptr(cli::UsageError("No such command '" + token + "'.")), 2,
       "Error: No such command '***'.\n"},
      {"a usage error quoting the key",
       std::make_exception_ptr(cli::UsageError("Got unexpected extra argument (" + key + ")")), 2,
       "Error: Got unexpected extra argument (***)\n"},
      {"a refusal quoting a token in lower case",
       std::make_exception_ptr(commands::Refusal("'kgat_" + key + "' is not a valid kernel reference.",
                                                 {{"Expected  owner/slug, not " + token}})),
       1, "✗  '***' is not a valid kernel reference.\n"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    ui::Capture cap;
    EXPECT_EQ(commands::ending_status(r.ending, cli::Mode::OneShot, "status"), r.status);
    EXPECT_EQ(cap.err(), r.err);
    EXPECT_EQ((cap.out() + cap.err()).find("0123456789abcdef"), std::string::npos) << cap.out();
  }
}

// A command line holding a token or the key in use is not run at all: a header, a setting or a
// folder's name would show or keep what a refusal hides.
TEST(Ending, ACommandLineHoldingATokenOrKeyIsNotRun) {
  const std::string key = KEY;
  testing_support::EnvGuard env;
  sign_in_with_key(env);
  const std::vector<std::vector<std::string>> lines = {
      {"dataset", "files", "tester/kgat_x" + key},
      {"--json", "dataset", "status", "tester/" + key},
      {"paths", "set", "datasets_dir", "/data/KGAT_" + key},
  };
  for (const auto& line : lines) {
    SCOPED_TRACE(line.back());
    ui::Capture cap;
    EXPECT_EQ(commands::main(line), 2);
    EXPECT_EQ(cap.out(), "");
    EXPECT_EQ(cap.err(), "✗  The command line holds an access token or a key: it was not run.\n");
  }
  ui::Capture cap;
  EXPECT_EQ(commands::main({"--version"}), 0);  // an ordinary line runs
}

// The help page a bare command falls back to is the framework's own: coloured where standard
// error is a terminal, as the same page on standard output is.
TEST(Ending, TheHelpPageOfABareCommandKeepsItsColoursOnATerminal) {
  testing_support::EnvGuard env;
  env.unset("NO_COLOR");
  env.unset("FORCE_COLOR");
  ui::Capture cap({.out = {.terminal = true}, .err = {.terminal = true}});
  EXPECT_EQ(commands::main(commands::build_root(), {}), 2);  // its banner coloured for this terminal
  EXPECT_NE(cap.err().find("\x1b["), std::string::npos) << cap.err();
}

TEST(Ending, AMissingLibraryIsNamedInThreeLines) {
  auto message = commands::failure_text(service::NetworkLibraryMissing(
      base::LibraryMissing("libcurl.so.4", "cannot open shared object file").what()));
  auto lines = base::text::split(message, "\n");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "❌  Could not import the Kaggle API class.");
  EXPECT_EQ(lines[1].rfind("    Install ", 0), 0u);
  EXPECT_NE(lines[1].find("libcurl.so.4 could not be loaded"), std::string::npos);
  EXPECT_EQ(lines[2].rfind("    ", 0), 0u);
}

}  // namespace
