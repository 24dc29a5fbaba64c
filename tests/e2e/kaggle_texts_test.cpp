// Kaggle's texts as a person and a machine reader get them, through the built binary: names
// that only begin like a token are ordinary names; a token a run prints in two events is
// hidden whole; a failure message or a push error keeps to its row on a terminal; a title or
// a file name holding the token in use is never shown, in tables or in --json.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/file.h"
#include "base/json.h"
#include "e2e/samples.h"
#include "e2e/shell_prompt.h"
#include "service/zip_builder.h"
#include "support/credential_samples.h"
#include "support/fake_kaggle.h"
#include "support/process.h"
#include "support/pty.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::FakeKaggle;
using testing_support::ProcessResult;
using testing_support::Reply;

const std::string TEXTS_TOKEN = "KGAT_0a1b2c3d4e5f60718293a4b5c6d7e8f9";

// Whether `text` shows four characters in a row of the token's secret part.
bool shows_token(const std::string& text) {
  const std::string secret = TEXTS_TOKEN.substr(5);
  for (std::size_t at = 0; at + 4 <= secret.size(); ++at) {
    if (text.find(secret.substr(at, 4)) != std::string::npos) return true;
  }
  return false;
}

class KaggleTextsE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    home.write("proj/kernel-metadata.json", e2e::notebook_metadata("tester/texts-run", "Texts Run", "run.ipynb"));
    home.write("proj/run.ipynb", e2e::NOTEBOOK);
  }
  /// The fake's legacy pair, or with `token` the access token alone.
  std::map<std::string, std::optional<std::string>> env(bool token = false) const {
    auto env = testing_support::private_home_env(home.path(), kaggle.env());
    env["COLUMNS"] = "200";
    if (token) {
      env["KAGGLE_USERNAME"] = std::nullopt;
      env["KAGGLE_KEY"] = std::nullopt;
      env["KAGGLE_API_TOKEN"] = TEXTS_TOKEN;
    }
    return env;
  }
  ProcessResult tovrin(const std::vector<std::string>& args, bool token = false) {
    return testing_support::run_tovrin(args, {.env = env(token), .cwd = home / "proj", .timeout_seconds = 90});
  }
  testing_support::TempDir home;
  FakeKaggle kaggle;
};

// Names that only begin like a token run, wherever a token is looked for on a command line;
// a text of a token's shape does not.
TEST_F(KaggleTextsE2E, NamesThatBeginLikeATokenRun) {
  home.write("work/KGAT_baseline.py", "print('baseline')\n");
  home.write("work/kgat_features/a.csv", "x\n1\n");
  struct Row {
    std::vector<std::string> args;
    std::string shows;
  } rows[] = {
      {{"init", "kgat_train.ipynb", "--dir", "kgat_train"}, "Created notebook"},
      {{"init", "KGAT_model.ipynb", "--dir", "projects/kgat_recsys"}, "Created notebook"},
      {{"convert", "KGAT_baseline.py"}, "KGAT_baseline.ipynb"},
      {{"push", "--dir", "projects/kgat_recsys"}, "Pushed — Kaggle is queuing:  tester/kgat-model"},
      {{"dataset", "upload", "kgat_features", "--title", "KGAT_v2 features"}, "Uploaded →  tester/kgat-features"},
      {{"init", "KGAT_results20241201final.ipynb"}, "Created notebook"},
      {{"init", "kgat_3f9a1c7e5b2d4f6a8c0e.ipynb"}, "Created notebook"},
      {{"--json", "init", "kgat_0a1b2c3d4e5f60718293a4b5c6d7e8f.ipynb"}, "Created notebook"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.args.front() + " " + r.args[1]);
    ProcessResult run = testing_support::run_tovrin(r.args, {.env = env(), .cwd = home / "work"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_TRUE(e2e::has(run.out + run.err, r.shows)) << run.out << run.err;
  }
  for (const char* typed : {"KGAT_0a1b2c3d4e5f6a7b8c9d0e1f2a3b4c5d.ipynb", "kgat_A1B2C3D4E5F6A7B8C9D0E1F2A3B4C5D6",
                            "--title=KGAT_0a1b2c3d4e5f6a7b8c9d0e1f2a3b4c5d"}) {
    ProcessResult run = testing_support::run_tovrin({"init", typed}, {.env = env(), .cwd = home / "work"});
    EXPECT_EQ(run.status, 2) << typed;
    EXPECT_EQ(run.err, "✗  The command line holds an access token or a key: it was not run.\n");
  }
}

// Signed in with the legacy pair, a run prints a token of the user's in two events, cut inside
// "KGAT_" or after 14 characters, or with a colour change inside it: the live log, the log, its
// --json form and the log file beside the outputs show it hidden whole.
TEST_F(KaggleTextsE2E, ATokenPrintedInTwoEventsIsHiddenWhole) {
  struct Row {
    std::size_t cut;
    std::string inside;  // where the token is cut
    bool one_event;
  } rows[] = {{3, "", false}, {14, "", false}, {14, "\x1b[31m", false}, {20, "\x1b[1;31m", true}};
  for (const Row& r : rows) {
    const std::string name = std::to_string(r.cut) + (r.inside.empty() ? "" : "-coloured") + (r.one_event ? "-once" : "");
    SCOPED_TRACE(name);
    const std::string first = "using " + TEXTS_TOKEN.substr(0, r.cut) + r.inside, second = TEXTS_TOKEN.substr(r.cut) + " end\n";
    std::vector<std::string> events = {first, second};
    if (r.one_event) events = {first + second};
    events.push_back("KGAT_recall@20 0.41\n");
    std::vector<base::Json> log_events;
    for (const std::string& text : events) log_events.push_back(e2e::event(text));
    kaggle.set_new_kernel_run({.states = {"RUNNING", "COMPLETE"},
                               .log_events = log_events,
                               .outputs = {{.name = "model.txt", .bytes = "weights"}}});
    fs::remove_all(home / "data");
    const std::string ref = "tester/texts-run-" + name;
    home.write("proj/kernel-metadata.json", e2e::notebook_metadata(ref, "Texts Run " + name, "run.ipynb"));
    ProcessResult execute = tovrin({"execute", "--interval", "1", "--timeout", "60"});
    ASSERT_EQ(execute.status, 0) << execute.out << execute.err;
    EXPECT_TRUE(e2e::has(execute.out, "using ***")) << execute.out;
    fs::path log;
    for (const auto& entry : fs::recursive_directory_iterator(home / "data")) {
      if (entry.path().extension() == ".log") log = entry.path();
    }
    ASSERT_FALSE(log.empty());
    const std::string kept = base::file::read(log);
    std::vector<std::pair<std::string, std::string>> texts = {{"execute", execute.out + execute.err},
                                                              {"log file", kept}};
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"logs", ref}, {"--json", "logs", ref}, {"logs", ref, "--follow"}}) {
      ProcessResult logs = tovrin(args);
      EXPECT_EQ(logs.status, 0) << logs.err;
      texts.push_back({args.front() + " " + args[1], logs.out + logs.err});
    }
    EXPECT_TRUE(texts[2].second.starts_with("using *** end\nKGAT_recall@20 0.41\n")) << texts[2].second;
    EXPECT_TRUE(e2e::has(texts[3].second, R"({"line": "using *** end"})")) << texts[3].second;
    for (const auto& [name, text] : texts) {
      EXPECT_FALSE(shows_token(text)) << name << ": " << text;
      EXPECT_TRUE(e2e::has(text, "KGAT_recall@20")) << name;
    }
  }
}

// The run's last event ends in what may begin a token ("512K") and its stream closes before
// END_OF_LOG: once the run has ended nothing comes after it, so the follow and execute show it.
TEST_F(KaggleTextsE2E, ALastEventThatMayBeginATokenShowsOnceTheRunHasEnded) {
  kaggle.add_kernel({.ref = "tester/texts-run",
                     .title = "Texts Run",
                     .states = {"COMPLETE"},
                     .log_events = {e2e::event("epoch 1\n"), e2e::event("peak memory 512K")},
                     .end_of_log = false});
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"logs", "tester/texts-run", "--follow"}, {"execute", "--interval", "1", "--timeout", "60", "--no-pull"}}) {
    SCOPED_TRACE(args.front());
    ProcessResult run = tovrin(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(e2e::has(run.out, "epoch 1\n")) << run.out;
    EXPECT_TRUE(e2e::has(run.out, "\npeak memory 512K\n")) << run.out;
  }
}

// A failure message or a push error holding line breaks and reordering marks, on a terminal:
// it stays on the row of its message, so no line of the program's own can be forged by it.
TEST_F(KaggleTextsE2E, AFailureOrAPushErrorKeepsToItsRowOnATerminal) {
  const std::string forged = "\n✓  Execution complete!\r\n✓  All done.\r✓  Pushed — kernel is queued.\u202E\u2066\u2067\u2068\u2069 x";
  kaggle.add_kernel({.ref = "tester/failed-run", .title = "Failed" + forged, .states = {"ERROR"},
                     .failure_message = "Out of memory" + forged});
  kaggle.set_new_kernel_run({.states = {"ERROR"}, .failure_message = "Out of memory" + forged});
  const std::vector<std::string> all = {"✓  Execution complete!", "✓  All done.", "✓  Pushed — kernel is queued."};
  struct Row {
    std::vector<std::string> args;
    std::vector<std::string> forged;  ///< lines the program itself never prints here
  } rows[] = {
      {{"status", "tester/failed-run"}, all},
      {{"watch", "tester/failed-run", "--interval", "1"}, all},
      {{"notebooks", "--all"}, all},
      {{"execute", "--interval", "1", "--timeout", "60", "--no-pull"}, {all[0], all[1]}},
      {{"push"}, all},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.args.front());
    if (r.args.front() == "push") kaggle.script("SaveKernel", Reply::json({{"error", "Refused" + forged}}));
    auto s = e2e::open_tovrin(home, r.args, {.columns = 200, .rows = 60, .cwd = home / "proj"}, env());
    s->wait_exit();
    const testing_support::VirtualScreen& screen = s->screen();
    for (int n = 0; n < screen.rows(); ++n) {
      for (const std::string& line : r.forged) EXPECT_FALSE(screen.row(n).starts_with(line)) << screen.text();
    }
    EXPECT_TRUE(e2e::has(s->output(), "↵✓  Execution complete!↵✓  All done.↵✓  Pushed — kernel is queued. x"))
        << s->output();
    for (const char* mark : {"\u202E", "\u2066", "\u2067", "\u2068", "\u2069"}) {
      EXPECT_FALSE(e2e::has(s->output(), mark)) << s->output();
    }
  }
}

// A failure message or a title holding tabs, on a terminal: a tab moves on as far as the row's
// last column, from where what follows wraps to the start of a row of its own.
TEST_F(KaggleTextsE2E, TabsInKagglesTextsNeverWrapToARowOfTheirOwn) {
  const std::string tabs(12, '\t');
  kaggle.add_kernel({.ref = "tester/tabbed-run", .title = "T" + tabs.substr(3) + "X✓  All done.", .states = {"ERROR"},
                     .failure_message = "Out of memory" + tabs + "✓  Execution complete!"});
  for (const std::vector<std::string>& args : {std::vector<std::string>{"status", "tester/tabbed-run"}, {"notebooks"}}) {
    SCOPED_TRACE(args.front());
    auto s = e2e::open_tovrin(home, args, {.columns = 80, .rows = 30, .cwd = home / "proj"}, env());
    s->wait_exit();
    const testing_support::VirtualScreen& screen = s->screen();
    for (int n = 0; n < screen.rows(); ++n) {
      const std::string row = screen.row(n);
      if (e2e::has(row, "Failure:")) {
        EXPECT_TRUE(e2e::has(row, "Out of memory ")) << screen.text();
      }
      if (e2e::has(row, "Out of memory")) {
        EXPECT_TRUE(e2e::has(row, "✓  Execution complete!")) << screen.text();
      }
      if (e2e::has(row, "done.")) {
        EXPECT_TRUE(row.starts_with("│")) << screen.text();
      }
    }
  }
}

// A token (not the one in use) with what a screen drops inside it, in a failure message, a title,
// a file name: every listing shows it hidden whole, in tables and in --json. A C1 control that
// would swallow the digits after it on a screen still shows them in --json; a combining mark or
// a variation selector draws nothing of its own.
TEST_F(KaggleTextsE2E, ATokenWithWhatTheScreenDropsInsideIsHidden) {
  const std::string head = TEXTS_TOKEN.substr(0, 18), tail = TEXTS_TOKEN.substr(18);
  for (const std::string inside : {"\x01", "\x7f", "\x1b[31m", "\xc2\x9b" "1m", "\u200e", "\u202e", "\u2066", "\a",
                                   "\x1b]8;;https://x.example/\x1b\\", "\xc2\x9b", "\xc2\x90", "\xc2\x9d", "\u0301",
                                   "\u0332", "\ufe0f"}) {
    SCOPED_TRACE(testing::PrintToString(inside));
    const std::string token = head + inside + tail;
    kaggle.add_kernel({.ref = "tester/inside", .title = "Run " + token, .states = {"ERROR"},
                       .failure_message = "Bad " + token});
    kaggle.add_dataset({.ref = "tester/inside-data", .title = "Data " + token, .files = {{"f-" + token + ".csv", 10}},
                        .total_bytes = 10, .is_private = false});
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"status", "tester/inside"}, {"--json", "status", "tester/inside"}, {"notebooks", "--all"},
             {"--json", "notebooks", "--all"}, {"dataset", "search", "inside"}, {"dataset", "files", "tester/inside-data"}}) {
      ProcessResult run = tovrin(args);
      EXPECT_FALSE(shows_token(run.out + run.err)) << args[0] << " " << args[1] << ": " << run.out << run.err;
      EXPECT_TRUE(e2e::has(run.out + run.err, "***")) << run.out << run.err;
    }
  }
}

// Signed in with a token, Kaggle's titles and file names holding it: every listing and download
// shows them without it, in tables and in --json, and the files keep their names on disk.
TEST_F(KaggleTextsE2E, TitlesAndFileNamesNeverShowTheTokenInUse) {
  kaggle.add_access_token("tester", TEXTS_TOKEN);
  kaggle.add_kernel({.ref = "tester/leaky", .title = "Leaky " + TEXTS_TOKEN, .states = {"COMPLETE"},
                     .outputs = {{.name = "out-" + TEXTS_TOKEN + ".txt", .bytes = "x"}}});
  kaggle.add_dataset({.ref = "tester/leaky-data",
                      .title = "Data " + TEXTS_TOKEN,
                      .files = {{"f-" + TEXTS_TOKEN + ".csv", 10}},
                      .zip = dataset_test::make_zip({{"f-" + TEXTS_TOKEN + ".csv", "x\n"}}),
                      .total_bytes = 10,
                      .is_private = false});
  kaggle.refuse_on_push("tester/" + TEXTS_TOKEN);
  base::Json meta = base::json::parse(e2e::notebook_metadata("tester/texts-run", "Texts Run", "run.ipynb"));
  meta["dataset_sources"] = {"tester/" + TEXTS_TOKEN};
  home.write("proj/kernel-metadata.json", meta.dump(2));
  const std::vector<std::vector<std::string>> lines = {
      {"notebooks", "--all"},
      {"--json", "notebooks", "--all"},
      {"dataset", "list"},
      {"dataset", "search", "leaky"},
      {"dataset", "files", "tester/leaky-data"},
      {"pull", "tester/leaky", "--output-dir", (home / "out").string()},
      {"--json", "pull", "tester/leaky", "--output-dir", (home / "out-json").string()},
      {"dataset", "pull", "tester/leaky-data", "--dest", (home / "ds").string()},
      {"push"},
  };
  for (const auto& args : lines) {
    ProcessResult run = tovrin(args, true);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_FALSE(shows_token(run.out + run.err)) << run.out << run.err;
    EXPECT_TRUE(e2e::has(run.out + run.err, "***")) << run.out << run.err;
  }
  EXPECT_TRUE(fs::exists(home / "out" / ("out-" + TEXTS_TOKEN + ".txt")));
  EXPECT_TRUE(fs::exists(home / "ds" / ("f-" + TEXTS_TOKEN + ".csv")));
}

// Signed in with a token while the legacy pair is still set: Kaggle's error answers and a run's
// log that quote the key's Basic form show it nowhere, in plain output or in --json.
TEST_F(KaggleTextsE2E, ALegacyPairBesideTheTokenInUseIsHiddenInAnswersAndLogs) {
  kaggle.add_access_token("tester", TEXTS_TOKEN);
  std::string key;
  for (int i = 0; i < 32; ++i) key += "0123456789abcdef"[(i * 7 + 3) % 16];
  const std::string basic = testing_support::base64("tester:" + key);
  kaggle.add_kernel({.ref = "tester/quoting", .states = {"COMPLETE"},
                     .log_events = {e2e::event("auth Basic " + basic + "\n")}});
  auto environment = env(true);
  environment["KAGGLE_USERNAME"] = "tester";
  environment["KAGGLE_KEY"] = key;
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"status", "tester/missing"}, {"--json", "status", "tester/missing"}, {"logs", "tester/quoting"},
           {"--json", "logs", "tester/quoting"}}) {
    if (args.back() == "tester/missing") kaggle.script("GetKernelSessionStatus", Reply::error(400, "auth Basic " + basic));
    ProcessResult run = testing_support::run_tovrin(args, {.env = environment, .cwd = home / "proj", .timeout_seconds = 90});
    EXPECT_EQ((run.out + run.err).find(basic.substr(0, 24)), std::string::npos) << run.out << run.err;
    EXPECT_TRUE(e2e::has(run.out + run.err, "***")) << run.out << run.err;
  }
}

}  // namespace
