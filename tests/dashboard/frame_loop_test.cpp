// The frame loop and its key table, with a recording screen and a fake clock.
#include "dashboard/frame_loop.h"

#include <gtest/gtest.h>

#include "support/fake_clock.h"

namespace dashboard {
namespace {

class RecordingLive final : public Live {
 public:
  explicit RecordingLive(int rows) : rows_(rows) {}
  term::WindowSize size() const override { return {60, rows_}; }
  void update(term::Region frame) override {
    pictures.push_back(term::draw_on(60, rows_, [&](term::Canvas& c, const term::Rect& r) { frame.draw(c, r); }).picture());
  }
  std::vector<std::string> pictures;

 private:
  int rows_;
};

struct Loop : ::testing::Test {
  Loop() { state.set_notebooks({{.ref = "a/1"}, {.ref = "b/2"}, {.ref = "c/3"}}); }
  std::optional<std::string> run(std::initializer_list<const char*> typed) {
    for (const char* k : typed) keys.push(k);
    return loop(live, state, keys, clock);
  }
  DashboardState state;
  KeyQueue keys;
  RecordingLive live{24};
  testing_support::FakeClock clock;
};

TEST(KeyTable, BoundKeysMakeTheirOneCall) {
  struct Case {
    const char* key;
    bool bound;
    int selected;
    std::optional<std::string> ref;
    bool follow;
    bool stopped;
    std::optional<std::string> pending;
  };
  const Case cases[] = {
      {"j", true, 1, std::nullopt, true, false, std::nullopt},
      {"k", true, 0, std::nullopt, true, false, std::nullopt},
      {"\r", true, 0, "a/1", true, false, std::nullopt},
      {"\n", true, 0, "a/1", true, false, std::nullopt},
      {"f", true, 0, std::nullopt, false, false, std::nullopt},
      {"x", true, 0, std::nullopt, true, false, "execute"},
      {"q", true, 0, std::nullopt, true, true, std::nullopt},
      {"\x1b", true, 0, std::nullopt, true, true, std::nullopt},
      {"Q", false, 0, std::nullopt, true, false, std::nullopt},
      {"J", false, 0, std::nullopt, true, false, std::nullopt},
      {" ", false, 0, std::nullopt, true, false, std::nullopt},
      {"\t", false, 0, std::nullopt, true, false, std::nullopt},
      {"", false, 0, std::nullopt, true, false, std::nullopt},
      {"\x04", false, 0, std::nullopt, true, false, std::nullopt},
  };
  for (const Case& c : cases) {
    DashboardState state;
    state.set_notebooks({{.ref = "a/1"}, {.ref = "b/2"}});
    EXPECT_EQ(handle_key(c.key, state), c.bound) << c.key;
    Snapshot s = state.snapshot();
    EXPECT_EQ(s.selected, c.selected) << c.key;
    EXPECT_EQ(s.ref, c.ref) << c.key;
    EXPECT_EQ(s.follow, c.follow) << c.key;
    EXPECT_EQ(state.stop().is_set(), c.stopped) << c.key;
    EXPECT_EQ(s.pending, c.pending) << c.key;
  }
}

TEST(KeyTable, PaneHeightsFollowTheTerminal) {
  struct Case {
    int rows, logs, notebooks;
  };
  const Case cases[] = {{40, 24, 32}, {20, 4, 12}, {17, 3, 9}, {16, 3, 8}, {10, 3, 2}, {8, 3, 1}, {5, 3, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(log_height(c.rows), c.logs) << c.rows;
    EXPECT_EQ(notebook_height(c.rows), c.notebooks) << c.rows;
  }
}

TEST_F(Loop, StoppedOnEntryDoesNothing) {
  state.quit();
  EXPECT_EQ(run({"j"}), std::nullopt);
  EXPECT_TRUE(live.pictures.empty());
  EXPECT_TRUE(clock.sleeps().empty());
  EXPECT_EQ(state.snapshot().selected, 0);
}

TEST(LoopOrder, QuitWinsOverExecuteInOnePass) {
  for (auto typed : {std::vector<const char*>{"x", "q"}, std::vector<const char*>{"q", "x"}}) {
    DashboardState state;
    KeyQueue keys;
    RecordingLive live(24);
    testing_support::FakeClock clock;
    for (const char* k : typed) keys.push(k);
    EXPECT_EQ(loop(live, state, keys, clock), std::nullopt);
    EXPECT_TRUE(live.pictures.empty());
    EXPECT_FALSE(state.snapshot().pending);
  }
}

TEST_F(Loop, KeysAfterXStillCountAndExecuteIsReturnedOnce) {
  EXPECT_EQ(run({"x", "j", "x"}), "execute");
  EXPECT_EQ(state.snapshot().selected, 1);
  EXPECT_TRUE(live.pictures.empty());
  EXPECT_EQ(state.take_request(), std::nullopt);
}

TEST_F(Loop, QuitKeysEndTheLoopWithoutAnotherFrame) {
  EXPECT_EQ(run({"q", "j"}), std::nullopt);
  EXPECT_EQ(state.snapshot().selected, 1);
  EXPECT_TRUE(live.pictures.empty());
  EXPECT_TRUE(clock.sleeps().empty());
}

TEST_F(Loop, SleepsATickBetweenPassesAndPaintsWhatChanged) {
  int ticks = 0;
  clock.on_sleep([&](double) {
    if (++ticks == 2) keys.push("j");
    if (ticks == 5) keys.push("\x1b");
  });
  EXPECT_EQ(run({}), std::nullopt);
  EXPECT_EQ(clock.sleeps(), std::vector<double>(5, TICK));
  // The first pass, the pass after "j", and the pass on which the clock's second changed.
  ASSERT_EQ(live.pictures.size(), 3u);
  EXPECT_NE(live.pictures[0].find("│ >  a/1"), std::string::npos);
  EXPECT_NE(live.pictures[1].find("│ >  b/2"), std::string::npos);
  // Only the header's clock differs.
  auto below_header = [](const std::string& p) { return p.substr(p.find('\n', p.find('\n') + 1)); };
  EXPECT_EQ(below_header(live.pictures[1]), below_header(live.pictures[2]));
  EXPECT_NE(live.pictures[1], live.pictures[2]);
}

}  // namespace
}  // namespace dashboard
