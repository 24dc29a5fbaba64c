// Help pages: wrapping, kept paragraphs, option columns, shown defaults, listings, summaries.
#include <gtest/gtest.h>

#include "cli/help.h"
#include "harness.h"
#include "sample_tree.h"

namespace {

TEST(HelpWrap, WrapsLikePythonTextwrap) {
  struct Row {
    const char* name;
    std::string text;
    size_t width;
    std::string indent;
    std::string want;
  } rows[] = {
      {"fits", "one two three", 20, "", "one two three"},
      {"breaks_at_blanks", "one two three four", 9, "", "one two\nthree\nfour"},
      {"keeps_inner_double_blanks", "stored.  The old", 40, "", "stored.  The old"},
      {"drops_blanks_at_line_edges", "aaaa  bbbb", 5, "", "aaaa\nbbbb"},
      {"indent_counts_toward_width", "aa bb cc", 7, "  ", "  aa bb\n  cc"},
      {"long_word_split", "abcdefghij", 4, "", "abcd\nefgh\nij"},
      {"columns_not_bytes", "→ → → →", 3, "", "→ →\n→ →"},
      {"wide_characters_take_two", "数据 数据", 4, "", "数据\n数据"},
      {"wide_long_word_split_by_columns", "数据数据", 5, "", "数据\n数据"},
      {"empty", "", 10, "", ""},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(cli::wrap_text(r.text, r.width, r.indent, r.indent), r.want) << r.name;
  }
  EXPECT_EQ(cli::help_width(200), 78);
  EXPECT_EQ(cli::help_width(70), 68);
  EXPECT_EQ(cli::help_width(20), 50);
}

TEST(HelpShort, SummaryFitsItsLimit) {
  auto summary = [](std::string first, size_t limit) {
    return cli::short_help(cli::command("x", {cli::para(std::move(first))}), limit);
  };
  EXPECT_EQ(summary("Full cycle: push notebook → wait → pull outputs to local machine.", 63),
            "Full cycle: push notebook → wait → pull outputs to local...");
  EXPECT_EQ(summary("Run a local notebook or Python script on Kaggle using the configured runtime.", 63),
            "Run a local notebook or Python script on Kaggle using the...");
  EXPECT_EQ(summary("Show the current run status of a kernel.", 63), "Show the current run status of a kernel.");
  EXPECT_EQ(summary("First sentence. Second one.", 63), "First sentence.");
  EXPECT_EQ(summary("", 63), "");
  EXPECT_EQ(cli::short_help(cli::command("x"), 10), "");

  cli::Command run = cli::command("run", {cli::para("Full cycle.")}).mark_deprecated("use 'tovrin execute' instead");
  EXPECT_EQ(cli::listing_help(run, 63), "Full cycle. (DEPRECATED: use 'tovrin execute' instead)");
  cli::Command plain = cli::command("old", {}).mark_deprecated();
  EXPECT_EQ(cli::listing_help(plain, 63), "(DEPRECATED)");
  cli::Command says = cli::command("old", {cli::para("Deprecated alias.")}).mark_deprecated();
  EXPECT_EQ(cli::listing_help(says, 63), "Deprecated alias.");
}

TEST(HelpPage, CommandPageWithKeptAndRewrappedParagraphs) {
  cli::Command cmd =
      cli::command("logs",
                   {cli::para("Print the log output of a kernel run."),
                    cli::kept({"Examples:", "  tovrin logs                # the project in this folder",
                               "  tovrin logs --tail 50      # the last 50 lines"}),
                    cli::para({"The log goes to STDOUT, so it redirects and pipes like any other program's",
                               "output.  --output FILE is a copy, not a replacement."})})
          .param(cli::argument("KERNEL_REF", "kernel_ref").optional())
          .param(cli::option({"--dir"}, "folder").default_to(".").shows_default().describe(
              "Project folder to read the kernel ref from"))
          .param(cli::flag({"--follow", "-f"}, "follow").describe(
              "Keep printing new lines until the kernel reaches a terminal state"))
          .param(cli::option({"--tail"}, "tail").integer().meta("N"))
          .param(cli::on_off("--gpu", "--no-gpu", "gpu").describe("Shorthand for --runtime gpu / --runtime default"))
          .param(cli::option({"--on-timeout"}, "on_timeout").choice({"warn", "cancel"}).default_to("warn").shows_default())
          .param(cli::option({"--interval"}, "interval").integer().default_to(15).at_least(1).shows_default())
          .param(cli::flag({"--notebook"}, "legacy").describe("Also pull the source").mark_deprecated("use --pull-notebook instead"))
          .param(cli::option({"--secret"}, "secret").mark_hidden());
  cli::Command root = cli::group("tovrin").add(std::move(cmd));
  root.help_names = {"-h", "--help"};
  cli_test::Outcome o = cli_test::run_main(root, {"logs", "-h"});
  EXPECT_EQ(o.out,
            "Usage: tovrin logs [OPTIONS] [KERNEL_REF]\n"
            "\n"
            "  Print the log output of a kernel run.\n"
            "\n"
            "  Examples:\n"
            "    tovrin logs                # the project in this folder\n"
            "    tovrin logs --tail 50      # the last 50 lines\n"
            "\n"
            "  The log goes to STDOUT, so it redirects and pipes like any other program's\n"
            "  output.  --output FILE is a copy, not a replacement.\n"
            "\n"
            "Options:\n"
            "  --dir TEXT                  Project folder to read the kernel ref from\n"
            "                              [default: .]\n"
            "  -f, --follow                Keep printing new lines until the kernel reaches\n"
            "                              a terminal state\n"
            "  --tail N\n"
            "  --gpu / --no-gpu            Shorthand for --runtime gpu / --runtime default\n"
            "  --on-timeout [warn|cancel]  [default: warn]\n"
            "  --interval INTEGER          [default: 15; x>=1]\n"
            "  --notebook                  Also pull the source (DEPRECATED: use\n"
            "                              --pull-notebook instead)\n"
            "  -h, --help                  Show this message and exit.\n");
}

TEST(HelpPage, GroupListsCommandsByNameWithoutHidden) {
  cli_test::Recorder rec;
  cli::Command root = cli_test::sample_tree(rec);
  cli_test::Outcome o = cli_test::run_main(root, {"--help"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out,
            "Usage: tovrin [OPTIONS] COMMAND [ARGS]...\n"
            "\n"
            "  Run notebooks.\n"
            "\n"
            "Options:\n"
            "  -V, --version  Show the version and exit.\n"
            "  --json         Emit machine-readable JSON on stdout\n"
            "  -h, --help     Show this message and exit.\n"
            "\n"
            "Commands:\n"
            "  convert    Convert a script.\n"
            "  dataset    Manage datasets.\n"
            "  init       Scaffold a project.\n"
            "  logs       Print the log output of a kernel run.\n"
            "  notebooks  List your Kaggle notebooks.\n"
            "  paths      Configure paths.\n"
            "  pull       Download output files from a kernel run.\n"
            "  push       Push the project.\n"
            "  run        Full cycle. (DEPRECATED: use 'tovrin execute' instead)\n"
            "  watch      Poll until a kernel finishes.\n");
}

TEST(HelpPage, ReplacedListingAndStyledKeptText) {
  cli_test::Recorder rec;
  cli::Command root = cli_test::sample_tree(rec);
  // Pre-styled text in a kept paragraph passes through untouched.
  root.help = {cli::kept({"\x1b[1mtovrin\x1b[0m — run notebooks"}), cli::para("Everything stays local.")};
  root.hooks.format_commands = [](const cli::Context&, cli::HelpFormatter& f) {
    f.section("Running", [&] { f.write_dl({{"push  ", "Push."}, {"watch ", "Watch."}}); });
  };
  cli_test::Outcome o = cli_test::run_main(root, {"-h"});
  EXPECT_NE(o.out.find("\n  \x1b[1mtovrin\x1b[0m — run notebooks\n\n  Everything stays local.\n"),
            std::string::npos)
      << o.out;
  EXPECT_NE(o.out.find("\nRunning:\n  push    Push.\n  watch   Watch.\n"), std::string::npos) << o.out;
  EXPECT_EQ(o.out.find("Commands:"), std::string::npos);
}

TEST(HelpText, ParsesTheClassicMarkerForm) {
  cli::Help h = cli::parse_help(
      "    First line.\n"
      "\n"
      "    \b\n"
      "    kept one\n"
      "      kept two\n"
      "\n"
      "    wrapped one\n"
      "    wrapped two\n");
  ASSERT_EQ(h.size(), 3u);
  EXPECT_FALSE(h[0].keep);
  EXPECT_EQ(h[0].lines, std::vector<std::string>{"First line."});
  EXPECT_TRUE(h[1].keep);
  EXPECT_EQ(h[1].lines, (std::vector<std::string>{"kept one", "  kept two"}));
  EXPECT_FALSE(h[2].keep);
  EXPECT_EQ(h[2].lines, (std::vector<std::string>{"wrapped one", "wrapped two"}));
  // Only an empty line ends a paragraph; a line of blanks stays inside it.
  cli::Help art = cli::parse_help("\b\n ##\n  \n##\n\nafter\n");
  ASSERT_EQ(art.size(), 2u);
  EXPECT_EQ(art[0].lines, (std::vector<std::string>{" ##", "  ", "##"}));
}

}  // namespace
