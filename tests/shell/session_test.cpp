// The shell's record, the box around the input line and what it shows beside the prompt.
#include "shell/session.h"

#include <gtest/gtest.h>

#include "base/error.h"
#include "shell_fixture.h"
#include "state/session.h"

namespace {

using shell::repl::Session;

class SessionRecord : public shell_test::ShellTest {
 protected:
  void settings(const std::string& text) { home.write("config/config.json", text); }
};

TEST_F(SessionRecord, NewRecordAndItsLabel) {
  Session fresh;
  EXPECT_EQ(fresh.project, std::nullopt);
  EXPECT_EQ(fresh.last_exit, 0);
  EXPECT_TRUE(fresh.hints);
  EXPECT_EQ(fresh.label(), "");
  EXPECT_EQ(fresh.prompt(), "tovrin> ");

  Session train{"/home/me/projects/train"};
  EXPECT_EQ(train.label(), "train");
  EXPECT_EQ(train.prompt(), "tovrin(train)> ");
  EXPECT_EQ(Session{"/home/me/projects/train/"}.label(), "train");
  EXPECT_EQ(Session{"/"}.label(), "");
}

TEST_F(SessionRecord, RightPromptShowsWhatIsKnownLocally) {
  const char* train = "/home/me/projects/train";
  struct Row {
    std::optional<std::string> project;
    std::optional<std::string> settings;
    const char* expected;
  } rows[] = {
      {{}, {}, ""},
      {train, {}, "train"},
      {{}, R"({"quota": {"gpu": {"used": 21.5, "total": 30.0}}})", "GPU 8.5h"},
      {train, R"({"quota": {"gpu": {"used": 21.5, "total": 30.0}}})", "train  ·  GPU 8.5h"},
      {{}, R"({"quota": {"gpu": {"used": 31.2, "total": 30.0}}})", "GPU 0h"},
      {{}, R"({"quota": {"gpu": {"used": 0.0, "total": 30.0}}})", "GPU 30h"},
      {{}, R"({"quota": {"gpu": {"total": 30.0}}})", "GPU 30h"},
      {{}, R"({"quota": {"gpu": {"used": 3.0, "total": null}}})", ""},
      {{}, R"({"quota": {"gpu": {}}})", ""},
      {{}, R"({"quota": {"tpu": {"used": 1.0, "total": 20.0}}})", ""},
      {{}, "not json {", ""},
      // Hand edits of the snapshot cost the figure, never the prompt.
      {train, R"({"quota": "plenty"})", "train"},
      {train, R"({"quota": {"gpu": {"used": 1, "total": "30"}}})", "train"},
      {train, R"({"quota": {"gpu": [30]}})", "train"},
      {{}, R"({"quota": {"gpu": {"used": 1.0, "total": 30.0}, "tpu": "x", "resets": 5}})", "GPU 29h"},
      {{}, "\xff\xfe", ""},
  };
  for (const Row& r : rows) {
    std::filesystem::remove(home / "config/config.json");
    if (r.settings) settings(*r.settings);
    Session s;
    if (r.project) s.project = *r.project;
    EXPECT_EQ(s.rprompt(), r.expected) << r.settings.value_or("-");
  }
  settings(R"({"quota": {"gpu": {"used": 1, "total": "30"}}})");
  EXPECT_THROW(shell::repl::cached_gpu_hours(), base::TypeError);
  settings(R"({"quota": {"gpu": {"used": "1"}}})");  // no allowance: the figure is never read
  EXPECT_EQ(shell::repl::cached_gpu_hours(), std::nullopt);
}

TEST_F(SessionRecord, HoursKeepOneDecimalRoundedHalfToEven) {
  struct Row {
    double value;
    const char* text;
  } rows[] = {{9.0, "9"},   {8.5, "8.5"}, {12.96, "13"}, {10.0, "10"},  {0.04, "0"},
              {0.0, "0"},   {0.25, "0.2"}, {0.75, "0.8"}, {29.95, "29.9"}, {100.0, "100"}};
  for (const Row& r : rows) EXPECT_EQ(shell::repl::hours(r.value), r.text) << r.value;
}

TEST_F(SessionRecord, BoxRulesStopOneColumnShort) {
  std::string dashes;
  for (int i = 0; i < 77; ++i) dashes += "─";
  EXPECT_EQ(shell::repl::box_top(80), "╭" + dashes + "╮");
  EXPECT_EQ(shell::repl::box_bottom(80), "╰" + dashes + "╯");
  for (int w : {3, 2, 0, -5}) EXPECT_EQ(shell::repl::box_top(w), "╭╮") << w;
}

TEST_F(SessionRecord, WidthPrefersColumnsAndNeverBelievesAHugeOne) {
  EXPECT_EQ(shell::repl::width(), 80);  // standard output is no terminal here
  recapture({.out = {.terminal = true, .width = 132}});
  EXPECT_EQ(shell::repl::width(), 132);
  struct Row {
    const char* columns;
    int width;
  } rows[] = {{"120", 120}, {"0", 132}, {"-4", 132}, {"abc", 132}, {"9999", 9999},
              {"10000", 132}, {"99999999999999999999999", 132}};
  for (const Row& r : rows) {
    env.set("COLUMNS", r.columns);
    EXPECT_EQ(shell::repl::width(), r.width) << r.columns;
  }
  env.set("COLUMNS", "2000000000");
  EXPECT_EQ(shell::repl::box_top(shell::repl::width()).size(), 3u * 131);  // not a rule of gigabytes
}

TEST_F(SessionRecord, UserNameComesFromTheLocalSignInOnly) {
  EXPECT_EQ(shell::repl::cached_username(), std::nullopt);
  state::session::save("alice");
  EXPECT_EQ(shell::repl::cached_username(), "alice");
}

}  // namespace
