// The header printed once before the first prompt.
#include "shell/header.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "shell_fixture.h"
#include "state/session.h"
#include "term/markup.h"
#include "ui/banner.h"
#include "ui/style.h"

namespace {

namespace fs = std::filesystem;
using shell::repl::Session;

class Header : public shell_test::ShellTest {
 protected:
  static int banner() { return static_cast<int>(ui::banner_width()); }
  void columns(int w) { env.set("COLUMNS", std::to_string(w)); }
  // The header as it shows: every printed line, unstyled.
  std::vector<std::string> shown(const Session& s) {
    recapture();
    shell::repl::greet(s);
    std::vector<std::string> lines = base::text::split(out(), "\n");
    lines.pop_back();
    return lines;
  }
  static std::string plain(std::string_view markup) { return term::strip_markup(markup); }
};

TEST_F(Header, WordmarkWhenItFitsWithAColumnToSpareElseTheName) {
  columns(banner() + 2);
  std::vector<std::string> wide = shown(Session{});
  std::vector<std::string> rows = ui::banner_markup();
  ASSERT_EQ(wide.size(), rows.size() + 4);  // rows, an empty line, version, next step, keys
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(wide[i], " " + plain(rows[i]));  // no right gutter
  EXPECT_EQ(wide[rows.size()], "");
  EXPECT_EQ(wide[rows.size() + 1], "   0.10.2");
  EXPECT_EQ(wide[rows.size() + 2], "   no project — try:  init train.ipynb  (or .py)");

  columns(banner() + 1);
  EXPECT_EQ(shown(Session{}), (std::vector<std::string>{"tovrin 0.10.2",
                                                         "  no project — try:  init train.ipynb  (or .py)",
                                                         "  /  commands    ^C  cancel    ^D  exit"}));
  EXPECT_EQ(shell::repl::header_lines(Session{}), shown(Session{}));
}

TEST_F(Header, FullWidthWordmarkLinesStopOneColumnShort) {
  for (int w : {banner() + 2, banner() + 17, banner() + 18, banner() + 50, 200}) {
    columns(w);
    std::vector<std::string> lines = shown(Session{});
    std::vector<std::string> rows = ui::banner_markup();
    for (size_t i = 0; i < rows.size(); ++i) {
      size_t row_width = base::text::length(plain(rows[i]));
      EXPECT_EQ(base::text::length(lines[i]), static_cast<size_t>(w - 1) - (ui::banner_width() - row_width))
          << "width " << w << " row " << i;
    }
  }
}

TEST_F(Header, GuttersShowWhatFitsOfTheirPattern) {
  const std::string p0 = "┄───────────◦";   // row 0, 13 characters
  const std::string r0 = "◦───────────┄";   // reversed
  auto last = [](const std::string& s, size_t n) {
    std::u32string cps = base::text::decode(s);
    return base::text::encode(std::u32string_view(cps).substr(cps.size() - n));
  };
  auto first = [](const std::string& s, size_t n) {
    return base::text::encode(std::u32string_view(base::text::decode(s)).substr(0, n));
  };
  struct Row {
    int left_w, right_w;
    std::string left, right;
  } rows[] = {
      {25, 25, std::string(11, ' ') + p0 + " ", " " + r0 + std::string(10, ' ')},
      {10, 10, last(p0, 9) + " ", " " + first(r0, 8)},
      {9, 10, last(p0, 8) + " ", " " + first(r0, 8)},
      {9, 9, last(p0, 8) + " ", std::string(8, ' ')},
      {8, 9, std::string(8, ' '), std::string(8, ' ')},
      {1, 1, " ", ""},
  };
  for (const Row& r : rows) {
    auto [left, right] = shell::repl::side_panels(0, r.left_w, r.right_w);
    EXPECT_EQ(plain(left), r.left) << r.left_w;
    EXPECT_EQ(plain(right), r.right) << r.right_w;
  }
  // Row i takes pattern i modulo 6; nodes in the accent, rules muted, blanks bare.
  EXPECT_EQ(plain(shell::repl::side_panels(6, 25, 25).first), plain(shell::repl::side_panels(0, 25, 25).first));
  EXPECT_EQ(shell::repl::style_trace(" ─▪◦"),
            " " + ui::style("muted", "─") + ui::style("success", "▪") + ui::style("success", "◦"));
}

TEST_F(Header, StateAndNextStepComeFromLocalFiles) {
  columns(40);
  home.write("config/config.json", R"({"quota": {"gpu": {"used": 21.5, "total": 30.0}}})");
  state::session::save("alice");
  fs::create_directories(home / "train");
  Session s{home / "train"};
  EXPECT_EQ(shown(s), (std::vector<std::string>{"tovrin 0.10.2", "  alice  ·  GPU 8.5h left", "  train — try:  init",
                                                "  /  commands    ^C  cancel    ^D  exit"}));
  home.write("train/kernel-metadata.json", "{}");
  EXPECT_EQ(shell::repl::next_step_line(s), "train — try:  execute");
  EXPECT_EQ(shell::repl::next_step_line(Session{"/"}), "/ — try:  init");

  home.write("config/config.json", R"({"quota": {"gpu": {"used": 40, "total": 30.0}}})");
  state::session::save("");
  EXPECT_EQ(shell::repl::state_segments(), std::vector<std::string>{"GPU 0h left"});
}

TEST_F(Header, OutsideTextIsShownAsWrittenAndNeverAsControls) {
  columns(40);
  state::session::save("ali\x1b[31mce\n\x1b]0;owned\x07[b]");
  fs::create_directories(home / "train[old]");
  std::vector<std::string> lines = shown(Session{home / "train[old]"});
  EXPECT_EQ(lines[1], "  alice[b]");
  EXPECT_EQ(lines[2], "  train[old] — try:  init");
  for (const std::string& line : lines) {
    for (char c : line) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20) << line;
  }
}

TEST_F(Header, AnythingThatBreaksTheHeaderLeavesOneMutedLine) {
  home.write("config/config.json", R"({"quota": {"gpu": "plenty"}})");
  for (int w : {40, 200}) {
    columns(w);
    EXPECT_EQ(shown(Session{}), std::vector<std::string>{"tovrin 0.10.2 — 'help' for builtins, 'exit' to leave."});
  }
  EXPECT_EQ(shell::repl::style_next_step("  nothing to try "), ui::style("muted", "nothing to try"));
  EXPECT_EQ(shell::repl::style_next_step("a[x] — try:  execute"),
            ui::style("muted", ui::literal("a[x] —") + " try:  ") + ui::style("success", "execute"));
}

}  // namespace
