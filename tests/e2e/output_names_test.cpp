// Output names the disk cannot hold, through the built binary: `pull` saves the rest and the
// run's log, names each such file at the end with why, and ends as a failed pull, with status 1.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/file.h"
#include "base/json.h"
#include "base/text.h"
#include "e2e/samples.h"
#include "support/credential_samples.h"
#include "support/fake_kaggle.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using base::Json;
using testing_support::FakeKaggle;
using testing_support::ProcessResult;

class OutputNamesE2E : public ::testing::Test {
 protected:
  ProcessResult tovrin(const std::vector<std::string>& args) const {
    return testing_support::run_tovrin(
        args, {.env = testing_support::private_home_env(home.path(), kaggle.env()), .cwd = home.path()});
  }
  testing_support::TempDir home;
  FakeKaggle kaggle;
};

TEST_F(OutputNamesE2E, PullNamesWhatTheDiskCannotHoldAndSavesTheRest) {
  const std::string long_name = std::string(300, 'n') + ".bin";
  kaggle.add_kernel({.ref = e2e::REF,
                     .log_events = {e2e::event("trained\n")},
                     .outputs = {{.name = "models", .bytes = "a file"},
                                 {.name = "models/best.pt", .bytes = "clash"},
                                 {.name = long_name, .bytes = "long"},
                                 {.name = "results.csv", .bytes = "a,b\n"},
                                 {.name = "plots/loss.png", .bytes = "png"}}});
  const fs::path out = fs::canonical(home.path()) / "data" / "outputs" / "tester_my-notebook";

  ProcessResult pull = tovrin({"pull", e2e::REF});
  ASSERT_EQ(pull.status, 1) << pull.out << pull.err;
  EXPECT_EQ(pull.err, "✗  2 file(s) could not be downloaded:\n"
                      "    models/best.pt  (a file is in the way of one of its folders)\n"
                      "    " + long_name + "  (its name is longer than the system allows)\n");
  EXPECT_TRUE(e2e::has(pull.out, "3 file(s) →  " + out.string() + "\n    models\n    plots/loss.png\n    results.csv\n"))
      << pull.out;
  EXPECT_EQ(base::file::read(out / "results.csv"), "a,b\n");
  EXPECT_EQ(base::file::read(out / "plots" / "loss.png"), "png");
  EXPECT_EQ(base::file::read(out / "models"), "a file");
  EXPECT_EQ(base::file::read(out / "my-notebook.log"), Json::array({e2e::event("trained\n")}).dump());

  // The one document lists what was saved and what was not, and says it failed.
  ProcessResult json = tovrin({"--json", "pull", e2e::REF});
  ASSERT_EQ(json.status, 1) << json.err;
  auto lines = base::text::splitlines(json.out);
  ASSERT_EQ(lines.size(), 1u) << json.out;
  Json doc = Json::parse(lines.front());
  EXPECT_EQ(doc["command"], "pull");
  EXPECT_EQ(doc["ok"], false);
  EXPECT_EQ(doc["data"]["files"], Json::array({(out / "models").string(), (out / "plots" / "loss.png").string(),
                                                (out / "results.csv").string()}));
  EXPECT_EQ(doc["data"]["count"], 3);
  EXPECT_EQ(doc["data"]["failed"].size(), 2u);
  EXPECT_EQ(doc["data"]["failed"][0],
            Json({{"path", (out / "models" / "best.pt").string()}, {"reason", "a file is in the way of one of its folders"}}));
}

// An output whose name is no UTF-8, beside good ones: the good ones are pulled, the bad one named
// (its bytes escaped) as not saved, and the pull fails; one that saved nothing leaves no folder.
TEST_F(OutputNamesE2E, ANameThatIsNoUtf8CostsItsFileAlone) {
  kaggle.add_kernel({.ref = e2e::REF,
                     .log_events = {e2e::event("trained\n")},
                     .sent_as = {{"<no-utf8>", "\xff"}},
                     .outputs = {{.name = "results.csv", .bytes = "a,b\n"},
                                 {.name = "bad<no-utf8>.txt", .bytes = "x"},
                                 {.name = "plots/loss.png", .bytes = "png"}}});
  const fs::path out = fs::canonical(home.path()) / "data" / "outputs" / "tester_my-notebook";
  ProcessResult pull = tovrin({"pull", e2e::REF});
  ASSERT_EQ(pull.status, 1) << pull.out << pull.err;
  EXPECT_EQ(pull.err, "✗  1 file(s) could not be downloaded:\n    bad\\xff.txt  (its name is not UTF-8)\n");
  EXPECT_TRUE(e2e::has(pull.out, "2 file(s) →  " + out.string() + "\n    plots/loss.png\n    results.csv\n")) << pull.out;
  EXPECT_EQ(base::file::read(out / "results.csv"), "a,b\n");
  EXPECT_TRUE(fs::exists(out / "my-notebook.log"));

  kaggle.add_kernel({.ref = "tester/only-bad", .sent_as = {{"<no-utf8>", "\xff"}},
                     .outputs = {{.name = "bad<no-utf8>.txt", .bytes = "x"}}});
  ProcessResult only = tovrin({"--json", "pull", "tester/only-bad"});
  ASSERT_EQ(only.status, 1) << only.out << only.err;
  Json doc = Json::parse(base::text::splitlines(only.out).front());
  EXPECT_EQ(doc["data"]["failed"][0]["reason"], "its name is not UTF-8");
  EXPECT_FALSE(fs::exists(home.path() / "data" / "outputs" / "tester_only-bad"));
}

// Every output not saved for its name is named in the failure list, escaped, with why, and the
// pull fails: a name that leaves the folder, the folder itself, an empty one, a folder's, one
// holding NUL (a token around it hidden), one given twice; an output of the run log's name keeps
// its place and the log is named instead. On a pipe, as on a terminal, each name listed takes one row.
TEST_F(OutputNamesE2E, EveryNameNotSavedIsNamedAndEachNameListedTakesOneRow) {
  const std::string token = testing_support::credential_forms().front().text;
  const std::string nul_token = "o-" + token.substr(0, 1) + std::string(1, '\0') + token.substr(1) + ".txt";
  kaggle.add_kernel({.ref = e2e::REF,
                     .log_events = {e2e::event("trained\n")},
                     .outputs = {{.name = "good.txt", .bytes = "good"},
                                 {.name = "../escape.txt", .bytes = "x"},
                                 {.name = "/abs.txt", .bytes = "x"},
                                 {.name = ".", .bytes = "x"},
                                 {.name = "", .bytes = "x"},
                                 {.name = "trail/", .bytes = "x"},
                                 {.name = nul_token, .bytes = "x"},
                                 {.name = "sub/../inside.txt", .bytes = "inside"},
                                 {.name = "dup.txt", .bytes = "first"},
                                 {.name = "dup.txt", .bytes = "second"},
                                 {.name = "my-notebook.log", .bytes = "the run's own"},
                                 {.name = "nl\nforged row.txt", .bytes = "nl"},
                                 {.name = "esc\x1b[31mred\r.txt", .bytes = "esc"}}});
  const fs::path out = fs::canonical(home.path()) / "data" / "outputs" / "tester_my-notebook";
  ProcessResult pull = tovrin({"pull", e2e::REF});
  ASSERT_EQ(pull.status, 1) << pull.out << pull.err;
  EXPECT_EQ(pull.err,
            "✗  8 file(s) could not be downloaded:\n"
            "    ''  (its name is empty)\n"
            "    '.'  (its name is the folder itself)\n"
            "    '../escape.txt'  (its name would leave the folder)\n"
            "    '/abs.txt'  (its name would leave the folder)\n"
            "    dup.txt  (an output file of that name came before it)\n"
            "    my-notebook.log  (the run's log: an output file of that name was saved there)\n"
            "    'o-***.txt'  (its name holds a NUL character)\n"
            "    'trail/'  (its name ends in \"/\", as a folder's does)\n");
  EXPECT_TRUE(e2e::has(pull.out, "6 file(s) →  " + out.string() +
                                     "\n    dup.txt\n    escred↵.txt\n    good.txt\n    inside.txt\n"
                                     "    my-notebook.log\n    nl↵forged row.txt\n"))
      << pull.out;
  EXPECT_EQ(base::file::read(out / "dup.txt"), "first");
  EXPECT_EQ(base::file::read(out / "inside.txt"), "inside");
  EXPECT_EQ(base::file::read(out / "my-notebook.log"), "the run's own");
  EXPECT_FALSE(fs::exists(home.path() / "data" / "outputs" / "escape.txt"));

  ProcessResult json = tovrin({"--json", "pull", e2e::REF});
  ASSERT_EQ(json.status, 1) << json.err;
  const Json doc = Json::parse(base::text::splitlines(json.out).front());
  EXPECT_EQ(doc["ok"], false);
  EXPECT_EQ(doc["data"]["count"], 6);
  ASSERT_EQ(doc["data"]["failed"].size(), 8u);
  EXPECT_EQ(doc["data"]["failed"][2],
            Json({{"path", out.string() + "/../escape.txt"}, {"reason", "its name would leave the folder"}}));
  EXPECT_EQ((json.out + json.err + pull.out + pull.err).find(token.substr(5, 8)), std::string::npos);
}

// Escapes Kaggle's listing should not hold, in a name: an escape that is none, a short one, a
// byte that is no UTF-8 inside one, half of a surrogate pair. Each costs that file alone, the
// listing, the log and the other files come; `logs`, reading the same answer, shows the log.
TEST_F(OutputNamesE2E, ABrokenEscapeInANameCostsThatFileAlone) {
  kaggle.add_kernel({.ref = e2e::REF,
                     .log_events = {e2e::event("trained\n")},
                     .sent_as = {{"<e1>", "\\q"}, {"<e2>", "\\u12"}, {"<e3>", "\\u00\xff" "1"}, {"<e4>", "\\udcff"}},
                     .outputs = {{.name = "a<e1>.txt", .bytes = "x"},
                                 {.name = "b<e2>.txt", .bytes = "x"},
                                 {.name = "c<e3>.txt", .bytes = "x"},
                                 {.name = "d<e4>.txt", .bytes = "x"},
                                 {.name = "results.csv", .bytes = "a,b\n"}}});
  const fs::path out = fs::canonical(home.path()) / "data" / "outputs" / "tester_my-notebook";
  ProcessResult pull = tovrin({"pull", e2e::REF});
  ASSERT_EQ(pull.status, 1) << pull.out << pull.err;
  const std::string why = "  (its name holds a character that could not be read)\n";
  EXPECT_EQ(pull.err, "✗  4 file(s) could not be downloaded:\n    'a\ufffd.txt'" + why + "    'b\ufffd.txt'" + why +
                          "    'c\ufffd.txt'" + why + "    'd\ufffd.txt'" + why);
  EXPECT_TRUE(e2e::has(pull.out, "1 file(s) →  " + out.string() + "\n    results.csv\n")) << pull.out;
  EXPECT_EQ(base::file::read(out / "my-notebook.log"), Json::array({e2e::event("trained\n")}).dump());
  ProcessResult logs = tovrin({"logs", e2e::REF});
  EXPECT_EQ(logs.status, 0) << logs.err;
  EXPECT_EQ(logs.out, "trained\n");
}

// A folder standing at an output's name stays; execute reports the rest and ends once, as a
// failed pull ends.
TEST_F(OutputNamesE2E, ExecuteNamesTheFileAFolderStandsForAndEndsAsAFailedPull) {
  home.write("proj/kernel-metadata.json", e2e::metadata_text());
  home.write("proj/analysis.ipynb", e2e::NOTEBOOK);
  kaggle.add_kernel({.ref = e2e::REF,
                     .states = {"COMPLETE"},
                     .outputs = {{.name = "runs/x/weights.bin", .bytes = "w"}, {.name = "runs", .bytes = "clash"}}});
  ProcessResult run = testing_support::run_tovrin(
      {"execute", "--dir", "proj", "--timeout", "4", "--interval", "1", "--no-cell-report"},
      {.env = testing_support::private_home_env(home.path(), kaggle.env()), .cwd = home.path(), .timeout_seconds = 60});
  ASSERT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_TRUE(run.err.ends_with("✗  1 file(s) could not be downloaded:\n    runs  (a folder of that name is already there)\n"))
      << run.err;
  EXPECT_TRUE(e2e::has(run.out, "1 file(s) →")) << run.out;
  EXPECT_FALSE(e2e::has(run.out, "All done.")) << run.out;
  EXPECT_EQ(home.read("data/outputs/tester_my-notebook/runs/x/weights.bin"), "w");
}

}  // namespace
