// Retired names and near-miss suggestions at the root.
#include "commands/aliases.h"

#include <gtest/gtest.h>

#include "commands/root.h"
#include "commands/similarity.h"
#include "tree_harness.h"

namespace {

using commands_test::Line;
using commands_test::run_line;

TEST(Similarity, MatchesDifflibRatios) {
  struct Row {
    const char* a;
    const char* b;
    double ratio;
  } rows[] = {
      {"push", "pus", 6.0 / 7},   {"pull", "pus", 4.0 / 7},   {"push", "Push", 0.75},
      {"execute", "exe", 0.6},    {"push", "pu", 4.0 / 6},    {"pull", "pu", 4.0 / 6},
      {"logs", "lst", 4.0 / 7},   {"", "", 1.0},              {"abc", "", 0.0},
      // Blocks are found left to right, then on each side: "abcd" in "bcda" matches "bcd".
      {"abcd", "bcda", 0.75},     {"caf\u00e9", "cafe", 0.75},  // code points, not bytes
  };
  for (const auto& r : rows) EXPECT_DOUBLE_EQ(commands::similarity_ratio(r.a, r.b), r.ratio) << r.a << "/" << r.b;
}

TEST(Similarity, LongTextsIgnoreTheirCommonestCharactersWhenSeeding) {
  // 200 code points: "a" occurs more than 1% + 1 times, so it seeds no block; a block still
  // grows over neighbouring "a"s, even from nothing at the start of both texts, as difflib's does.
  std::string b(100, 'a');
  b.push_back('b');
  b.append(99, 'a');
  EXPECT_DOUBLE_EQ(commands::similarity_ratio("aba", b), 2.0 * 3 / 203);
  EXPECT_DOUBLE_EQ(commands::similarity_ratio("aaa", b), 2.0 * 3 / 203);
  EXPECT_DOUBLE_EQ(commands::similarity_ratio("xaa", b), 0.0);
}

TEST(Suggestions, CloseMatchesAndTheirTies) {
  std::vector<std::string> names = commands_test::root_names();
  struct Row {
    const char* typed;
    std::optional<std::string> proposed;
  } rows[] = {
      {"pus", "push"},
      {"Push", "push"},           // case counts, yet 0.75 is close enough
      {"exe", "execute"},         // exactly the cutoff
      {"pu", "push"},             // ties with "pull": the name sorting last wins
      {"comands", "commands"},    // hidden commands are proposed too
      {"lst", std::nullopt},      // best is 0.571 (logs)
      {"zzzzzz", std::nullopt},
  };
  for (const auto& r : rows) EXPECT_EQ(commands::suggest_command(r.typed, names), r.proposed) << r.typed;
}

TEST(Suggestions, MessageQuotesAsPythonDoes) {
  EXPECT_EQ(commands::no_such_command_message("pus", "push"), "No such command 'pus'.  Did you mean 'push'?");
  EXPECT_EQ(commands::no_such_command_message("lst", std::nullopt), "No such command 'lst'.");
  EXPECT_EQ(commands::no_such_command_message("lst", ""), "No such command 'lst'.");
  EXPECT_EQ(commands::no_such_command_message("it's", std::nullopt), "No such command \"it's\".");
  EXPECT_EQ(commands::no_such_command_message("a'\"b", std::nullopt), "No such command 'a\\'\"b'.");
  EXPECT_EQ(commands::no_such_command_message("x\ty\u200b", std::nullopt), "No such command 'x\\ty\\u200b'.");
}

TEST(RetiredNames, ResolveAliasIsSilentAndIgnoresTheTree) {
  EXPECT_EQ(commands::resolve_alias("list"), "notebooks");
  EXPECT_EQ(commands::resolve_alias("List"), std::nullopt);
  EXPECT_EQ(commands::resolve_alias("notebooks"), std::nullopt);
}

TEST(RootResolution, NearMissFailsBeforeAnythingRuns) {
  Line l = run_line({"pus"});
  EXPECT_EQ(l.status, 2);
  EXPECT_EQ(l.out, "");
  EXPECT_EQ(l.err,
            "Usage: tovrin [OPTIONS] COMMAND [ARGS]...\n"
            "Try 'tovrin -h' for help.\n"
            "\n"
            "Error: No such command 'pus'.  Did you mean 'push'?\n");
  EXPECT_TRUE(l.calls.empty());
}

TEST(RootResolution, NoSuggestionLeavesTheFrameworksOwnError) {
  struct Row {
    std::vector<std::string> argv;
    std::string error;
  } rows[] = {
      {{"lst"}, "Error: No such command 'lst'.\n"},
      {{"_x"}, "Error: No such command '_x'.\n"},
      {{"./x"}, "Error: No such command './x'.\n"},
      {{"-x"}, "Error: No such option: -x\n"},
      {{"dataset", "lisst"}, "Error: No such command 'lisst'.\n"},  // subgroups never guess
  };
  for (const auto& r : rows) {
    Line l = run_line(r.argv);
    EXPECT_EQ(l.status, 2) << r.argv[0];
    EXPECT_TRUE(l.err.ends_with("\n\n" + r.error)) << l.err;
  }
}

TEST(RootResolution, RetiredNameWarnsThenRunsItsReplacementUnderTheTypedName) {
  const std::string notice =
      "DeprecationWarning: 'tovrin list' is deprecated and will be removed in a future release.  Use 'tovrin "
      "notebooks' instead.\n";
  Line l = run_line({"list", "-s", "mnist"});
  EXPECT_EQ(l.status, 0);
  EXPECT_EQ(l.err, notice);
  ASSERT_EQ(l.calls.size(), 1u);
  EXPECT_EQ(l.calls[0].path, "tovrin list");
  EXPECT_EQ(l.calls[0].args.get<std::string>("search"), "mnist");

  Line json = run_line({"--json", "list"});
  EXPECT_EQ(json.err, notice);  // plain text on stderr in JSON mode too
  Line help = run_line({"list", "--help"});
  EXPECT_EQ(help.err, notice);
  EXPECT_EQ(help.out.rfind("Usage: tovrin list [OPTIONS]\n", 0), 0u) << help.out;
  // Inside the dataset group "list" is its own command: no notice.
  Line dataset = run_line({"dataset", "list"});
  EXPECT_EQ(dataset.err, "");
  EXPECT_EQ(dataset.calls.at(0).path, "tovrin dataset list");
}

TEST(RootResolution, CompletionsWalkNeverPrintsOrFails) {
  ui::Capture cap;
  cli::Command tree = commands::build_root();
  for (std::vector<std::string> words : {std::vector<std::string>{"list", "--s"}, {"pus"}, {"lst", "x"}}) {
    cli::Walk w = cli::walk(tree, words, {.prog_name = "tovrin", .width = 78});
    (void)w;
  }
  EXPECT_EQ(cap.out() + cap.err(), "");
  cli::Walk w = cli::walk(tree, {"list"}, {.prog_name = "tovrin", .width = 78});
  ASSERT_NE(w.leaf, nullptr);
  EXPECT_EQ(w.leaf->name, "notebooks");
}

}  // namespace
