// The flattened command list behind the shell's palette and the hidden `commands`.
#include "commands/palette.h"

#include <gtest/gtest.h>

#include "base/json.h"
#include "commands/commands_cmd.h"
#include "tree_harness.h"

namespace {

// Flattens command trees, the shipped one and a hand-made one, and checks the order of the labels,
// the help texts and how meta shortens them; two more tests run the `commands` command itself.
// labels drops the help half of each entry so that order can be compared as a plain list. Some
// checks use fixed positions and a total of 40, so a command added to the shipped tree means
// updating those along with the expected list.
std::vector<std::string> labels(const std::vector<commands::palette::Entry>& entries) {
  std::vector<std::string> out;
  for (const auto& [label, help] : entries) out.push_back(label);
  return out;
}

TEST(Palette, ShippedTreeInDisplayOrder) {
  ui::Capture cap;
  auto entries = commands::palette::entries(commands::build_root());
  // Top-level commands follow a chosen display order, while subcommands come right after their
  // group in alphabetical order.
  EXPECT_EQ(labels(entries),
            (std::vector<std::string>{
                "init", "execute", "push", "watch", "status", "logs", "pull", "notebooks", "quota",
                "runtime", "runtime add", "runtime list", "runtime remove", "runtime show", "runtime use",
                "dataset", "dataset attach", "dataset detach", "dataset files", "dataset list", "dataset pull",
                "dataset remove", "dataset search", "dataset sources", "dataset status", "dataset upload",
                "dataset uploads", "paths", "paths reset", "paths set", "paths show", "paths unset", "convert",
                "auth", "auth --setup", "auth --status", "whoami", "ui", "repl", "run"}));
  EXPECT_EQ(entries[1].second, "Run a local notebook or Python script on Kaggle using...");
  // Counting from 0, entry 33 is auth and entry 34 is "auth --setup", a row made for an option and
  // not for a subcommand.
  EXPECT_EQ(entries[34].second, "Enter your Kaggle API credentials");
}

TEST(Palette, UnlistedHiddenAndDeepCommands) {
  cli::Command root = cli::group("tovrin");
  root.commands.push_back(cli::command("zeta"));
  root.commands.push_back(cli::command("alpha"));
  root.commands.push_back(cli::command("auth").mark_hidden());  // its extra rows go with it
  cli::Command deep = cli::group("a1");
  // The chain is five names deep, but the expected list ends at "a1 a2 a3 a4": a5 gets no row.
  deep.commands.push_back(cli::group("a2").add(cli::group("a3").add(cli::group("a4").add(cli::command("a5")))));
  deep.commands.push_back(cli::command("secret").mark_hidden());
  root.commands.push_back(std::move(deep));
  root.commands.push_back(cli::command("run"));
  // run leads because the display order knows it; the names it doesn't know follow alphabetically,
  // although zeta was added before alpha.
  EXPECT_EQ(labels(commands::palette::entries(root)),
            (std::vector<std::string>{"run", "a1", "a1 a2", "a1 a2 a3", "a1 a2 a3 a4", "alpha", "zeta"}));
}

TEST(Palette, MetaIsOneLineOfAtMost56Characters) {
  EXPECT_EQ(commands::palette::meta(""), "");
  EXPECT_EQ(commands::palette::meta("  two\n lines\there "), "two lines here");
  std::string long_text(60, 'x');
  std::string cut = commands::palette::meta(long_text);
  // 60 characters are cut to 55 plus the ellipsis, which makes 56; the string of exactly 56 below
  // is left whole.
  EXPECT_EQ(cut, std::string(55, 'x') + "…");
  std::string exact(56, 'y');
  EXPECT_EQ(commands::palette::meta(exact), exact);
  // Characters, not bytes: 56 accented letters fit.
  std::string accents;
  // In UTF-8 each é takes two bytes, so this is 112 bytes, and a limit counted in bytes would cut
  // it.
  for (int i = 0; i < 56; ++i) accents += "é";
  EXPECT_EQ(commands::palette::meta(accents), accents);
}

TEST(CommandList, OneEnvelopeInJsonMode) {
  // Recording is off so that the real command runs and writes its output.
  commands_test::Line l = commands_test::run_line({"--json", "commands"}, /*record=*/false);
  EXPECT_EQ(l.status, 0);
  // The first newline is also the last character, so the envelope is a single line.
  ASSERT_EQ(l.out.find('\n'), l.out.size() - 1);
  base::Json envelope = base::json::parse(l.out);
  EXPECT_EQ(envelope["command"], "commands");
  const base::Json& list = envelope["data"]["commands"];
  EXPECT_EQ(list.size(), 40u);
  EXPECT_EQ(list[0], (base::Json{{"label", "init"}, {"help", "Scaffold a local notebook + kernel-metadata.json for..."}}));
  for (const auto& entry : list) {
    EXPECT_NE(entry["label"], "commands");
    // "runtime list" and "dataset list" don't clash with this, since their labels start with the
    // group; only the retired top-level name is ruled out.
    EXPECT_NE(entry["label"], "list");
  }
  EXPECT_EQ(l.err, "");
}

TEST(CommandList, TableOutsideJsonMode) {
  commands_test::Line l = commands_test::run_line({"commands"}, false);
  EXPECT_EQ(l.status, 0);
  EXPECT_NE(l.out.find("40 command(s)"), std::string::npos) << l.out;
  EXPECT_NE(l.out.find("What it does"), std::string::npos);
  EXPECT_NE(l.out.find("auth --setup"), std::string::npos);
  EXPECT_EQ(l.out.find("{\"tovrin\""), std::string::npos);
}

}  // namespace
