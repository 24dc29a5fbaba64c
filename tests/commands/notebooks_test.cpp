// `notebooks` (and the retired `list`) over the fake Kaggle: what is asked, the table, the
// payload, and the optional run states.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.h"
#include "commands/command_output.h"
#include "commands/notebooks.h"
#include "service/service_fixture.h"
#include "state/session.h"

namespace {

using base::Json;
using commands_test::has;
using commands_test::Line;
using commands_test::table_rows;
using testing_support::FakeKernel;
using testing_support::Reply;
using Rows = std::vector<std::vector<std::string>>;

// Runs the notebooks command against the fake Kaggle and checks its two output streams, its exit
// status and the requests the fake recorded. SetUp saves a session and adds two kernels, so the
// tests can match row 0 with the filled-in one and row 1 with the one whose language and last run
// time are blank. Request bodies are read back from the fake, so the command has to run before a
// test looks at them. One test skips the command and checks to_json on a hand-built row.
constexpr const char* LIST = "ListKernels";
constexpr const char* STATUS = "GetKernelSessionStatus";

class NotebooksCommand : public service_test::ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    state::session::save("tester", 7);
    kaggle.add_kernel({.ref = "tester/alpha", .title = "Alpha", .states = {"RUNNING"}});
    // The blank language and last run time are the missing-value case: both become a dash in the
    // table, while the payload keeps "" for the language and null for the last run.
    kaggle.add_kernel({.ref = "tester/beta",
                       .title = "Beta",
                       .language = "",
                       .kernel_type = "script",
                       .states = {"COMPLETE"},
                       .last_run_time = ""});
  }
  // Takes argv by value so the command name can be put in front of it. --json has to come before
  // that name, so the JSON tests call run_built themselves.
  Line notebooks(std::vector<std::string> argv) {
    argv.insert(argv.begin(), "notebooks");
    return commands_test::run_built(argv);
  }
  // Needs at least one listing request already recorded, as back() has nothing to return
  // otherwise.
  Json last_list_request() const { return kaggle.requests(LIST).back().json(); }
};

TEST_F(NotebooksCommand, ListsTheUsersKernels) {
  Line l = notebooks({});
  EXPECT_EQ(l.status, 0) << l.err;
  EXPECT_TRUE(has(l.out, "Your Kaggle Notebooks")) << l.out;
  EXPECT_TRUE(has(l.out, "2 notebook(s)")) << l.out;
  EXPECT_EQ(commands_test::table_columns(l.out),
            (std::vector<std::string>{"Ref", "Title", "Language", "Type", "Last Run"}));
  Rows rows = table_rows(l.out);
  ASSERT_EQ(rows.size(), 2u) << l.out;
  EXPECT_EQ(rows[0][0], "tester/alpha");
  EXPECT_EQ(rows[0][2], "python");
  EXPECT_EQ(rows[0][3], "notebook");
  // SetUp gives alpha no last run time of its own, so the test only asks that some value is shown.
  EXPECT_NE(rows[0][4], "—");
  EXPECT_EQ(rows[1], (std::vector<std::string>{"tester/beta", "Beta", "—", "script", "—"}));
  EXPECT_EQ(kaggle.count(STATUS), 0u);  // run states only on request
}

TEST_F(NotebooksCommand, JsonPayloadKeepsTheRowsAsKaggleGaveThem) {
  Line l = commands_test::run_built({"--json", "notebooks"});
  EXPECT_EQ(l.status, 0) << l.err;
  Json envelope = Json::parse(l.out);
  EXPECT_EQ(envelope["command"], "notebooks");
  const Json& rows = envelope["data"]["notebooks"];
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1], Json::parse(R"({"ref": "tester/beta", "title": "Beta", "language": "", "type": "script",
                                     "last_run": null})"));
  EXPECT_FALSE(rows[0].contains("status"));
  EXPECT_TRUE(rows[0]["last_run"].is_string());
  // Under --json the document has standard output to itself and the table moves to standard error.
  EXPECT_EQ(table_rows(l.err).size(), 2u);
}

TEST_F(NotebooksCommand, OptionsShapeTheOneListingRequest) {
  struct Row {
    std::vector<std::string> argv;
    bool mine;
    std::string search;
    int page_size;
  } rows[] = {
      {{}, true, "", 20},
      {{"--limit", "5"}, true, "", 5},
      {{"--all", "-s", "mnist digits"}, false, "mnist digits", 20},
  };
  for (const auto& r : rows) {
    // The fake's count runs on from row to row, so each run is measured from here: exactly one
    // more listing request.
    std::size_t before = kaggle.count(LIST);
    notebooks(r.argv);
    EXPECT_EQ(kaggle.count(LIST), before + 1);
    Json body = last_list_request();
    // A field left out reads as the fallback, so --all passes whether group is absent or holds
    // another value. A missing pageSize would read as 0, which matches no row, so it must be sent.
    EXPECT_EQ(body.value("group", "") == "PROFILE", r.mine) << body.dump();
    EXPECT_EQ(body.value("search", ""), r.search) << body.dump();
    EXPECT_EQ(body.value("pageSize", 0), r.page_size) << body.dump();
  }
}

TEST_F(NotebooksCommand, StatusAsksEachKernelAndToleratesOneFailure) {
  // Three errors use up the first kernel's three tries, so the fourth status request belongs to
  // the second kernel: 3 + 1 = 4 below. Retry-After 0 asks for no pause between tries.
  kaggle.script(STATUS, Reply::error(500, "boom").header("Retry-After", "0"), 3);  // the first kernel's tries
  Line l = commands_test::run_built({"--json", "notebooks", "--status"});
  EXPECT_EQ(l.status, 0) << l.err;
  EXPECT_EQ(kaggle.count(STATUS), 4u);
  // A copy, not a reference, because the parsed envelope is a temporary that is gone after this
  // statement.
  const Json rows = Json::parse(l.out)["data"]["notebooks"];
  EXPECT_TRUE(rows[0]["status"].is_null());
  EXPECT_EQ(rows[1]["status"], "complete");
  EXPECT_EQ(commands_test::table_columns(l.err),
            (std::vector<std::string>{"Ref", "Title", "Language", "Type", "Last Run", "Status"}));
  Rows table = table_rows(l.err);
  EXPECT_EQ(table[0][5], "—");
  EXPECT_EQ(table[1][5], "complete");
}

TEST(NotebookRowPayload, KeysInTheirOrderAndStatusOnlyWhenAsked) {
  commands::notebooks::NotebookRow row{.kernel = {"me/a", "A", std::nullopt, "script", std::nullopt}};
  // Compared as dumped text so that the order of the keys counts too.
  EXPECT_EQ(commands::notebooks::to_json(row).dump(),
            R"({"ref":"me/a","title":"A","language":"","type":"script","last_run":null})");
  // with_status decides whether the key appears and status supplies its value, so a status that
  // was asked for but is unknown comes out as null.
  row.with_status = true;
  EXPECT_EQ(commands::notebooks::to_json(row).dump(),
            R"({"ref":"me/a","title":"A","language":"","type":"script","last_run":null,"status":null})");
  row.status = "running";
  EXPECT_EQ(commands::notebooks::to_json(row)["status"], "running");
}

TEST_F(NotebooksCommand, NoKernelsIsAWarningAndNoDocument) {
  for (bool json : {false, true}) {
    std::vector<std::string> argv = {"notebooks", "-s", "nothing-matches-this"};
    if (json) argv.insert(argv.begin(), "--json");
    Line l = commands_test::run_built(argv);
    EXPECT_EQ(l.status, 0);
    // The warning follows the table's rule, going to standard error under --json; standard output
    // then stays empty instead of carrying an empty list.
    EXPECT_TRUE(has(json ? l.err : l.out, "⚠  No notebooks found.\n"));
    EXPECT_FALSE(has(l.out + l.err, "notebook(s)"));
    if (json) {
      EXPECT_EQ(l.out, "");
    }
  }
}

TEST_F(NotebooksCommand, TheRetiredNameListsTheSameAfterANotice) {
  Line old = commands_test::run_built({"list"});
  Line current = notebooks({});
  EXPECT_EQ(old.status, 0) << old.err;
  EXPECT_EQ(old.out, current.out);
  EXPECT_NE(old.err, "");  // the deprecation notice
  EXPECT_EQ(current.err, "");
}

TEST_F(NotebooksCommand, ARefusedSignInEndsBeforeAnyTable) {
  // Without the session from SetUp the command has to sign in with the key set next, which the
  // fake refuses.
  state::session::clear();
  env.set("KAGGLE_KEY", "not-the-key-0000");
  for (const auto& argv : std::vector<std::vector<std::string>>{{"notebooks"}, {"--json", "notebooks"}}) {
    Line l = commands_test::run_built(argv);
    EXPECT_EQ(l.status, 1);
    EXPECT_TRUE(has(l.err, "Kaggle auth failed: ")) << l.err;
    EXPECT_FALSE(has(l.out + l.err, "notebook(s)"));
    // The quoted name would appear in an envelope both as the command and as the data key, so its
    // absence rules out a payload.
    EXPECT_FALSE(has(l.out, "\"notebooks\""));
  }
}

}  // namespace
