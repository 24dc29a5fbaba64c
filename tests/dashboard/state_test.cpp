// The shared state record: its read side, its updates, navigation and requests.
#include "dashboard/state.h"

#include <gtest/gtest.h>

namespace dashboard {
namespace {

using Kind = service::RunState::Kind;

// Builds kernel rows in the order given, with each title derived from its ref, so "a/1" gets "t
// a/1". An empty ref still makes a row, which the selection test below relies on.
std::vector<service::kernels::KernelRow> rows(std::initializer_list<const char*> refs) {
  std::vector<service::kernels::KernelRow> out;
  for (const char* ref : refs) out.push_back({.ref = ref, .title = std::string("t ") + ref});
  return out;
}

// Refs run from "u/k0" to "u/k" plus n - 1, and n = 0 gives an empty list. The tests that use it
// care about how many rows there are, not which ones.
std::vector<service::kernels::KernelRow> numbered(int n) {
  std::vector<service::kernels::KernelRow> out;
  for (int i = 0; i < n; ++i) out.push_back({.ref = "u/k" + std::to_string(i)});
  return out;
}

TEST(DashboardState, StartsEmptyAttachedToTheGivenKernel) {
  DashboardState state(std::filesystem::path("/p"), "u/k");
  Snapshot s = state.snapshot();
  EXPECT_EQ(s.project, std::filesystem::path("/p"));
  EXPECT_EQ(s.username, "");
  EXPECT_TRUE(s.notebooks.empty());
  EXPECT_EQ(s.selected, 0);
  EXPECT_EQ(s.status.status.kind(), Kind::Unknown);
  EXPECT_EQ(s.logs.capacity(), LOG_LINES);
  EXPECT_TRUE(s.logs.empty());
  EXPECT_FALSE(s.quota);
  EXPECT_TRUE(s.follow);
  EXPECT_EQ(s.error, "");
  EXPECT_EQ(s.fatal, "");
  EXPECT_FALSE(s.pending);
  // Generations count from 0 for the kernel given at construction, so the first successful attach
  // yields 1.
  EXPECT_EQ(state.attachment(), (Attachment{"u/k", 0}));
  EXPECT_FALSE(state.stop().is_set());
  EXPECT_EQ(CHROME_HEIGHT, 16);
  EXPECT_EQ(NOTEBOOK_CHROME, 8);
}

TEST(DashboardState, SnapshotIsAPrivateCopy) {
  DashboardState state;
  for (std::size_t i = 0; i < LOG_LINES; ++i) state.append_log("line " + std::to_string(i));
  state.set_notebooks(rows({"a/1"}));
  Snapshot s = state.snapshot();
  state.append_log("newer");
  state.set_notebooks(rows({"b/2", "c/3"}));
  state.set_status({.status = service::RunState(Kind::Running)});
  state.set_quota(QuotaMap{});
  ASSERT_EQ(s.logs.size(), LOG_LINES);
  EXPECT_EQ(s.logs[0], "line 0");
  EXPECT_EQ(s.notebooks.size(), 1u);
  EXPECT_EQ(s.status.status.kind(), Kind::Unknown);
  EXPECT_FALSE(s.quota);
  // The copy keeps the tail's capacity: adding to it drops its own oldest line.
  s.logs.push("mine");
  EXPECT_EQ(s.logs.size(), LOG_LINES);
  EXPECT_EQ(s.logs[0], "line 1");
}

TEST(DashboardState, SelectedRefClampsTheSelection) {
  struct Case {
    std::vector<service::kernels::KernelRow> rows;
    int move;
    std::optional<std::string> ref;
  };
  // With three rows the valid indexes are 0 to 2: a move of 5 stops at 2, giving "c/3", and a move
  // of -2 stops at 0. An empty list and a selected row with an empty ref both give no ref, so
  // callers never get an empty string to attach to.
  const Case cases[] = {
      {rows({"a/1", "b/2", "c/3"}), 5, "c/3"},
      {rows({"a/1", "b/2", "c/3"}), -2, "a/1"},
      {rows({"a/1", "b/2", "c/3"}), 1, "b/2"},
      {{}, 1, std::nullopt},
      {rows({""}), 0, std::nullopt},
  };
  for (const Case& c : cases) {
    DashboardState state;
    state.set_notebooks(c.rows);
    state.move(c.move);
    EXPECT_EQ(state.selected_ref(), c.ref) << c.move;
  }
}

TEST(DashboardState, SetNotebooksPullsTheSelectionBackIntoTheList) {
  struct Case {
    int before_rows, selected, after_rows, expected;
  };
  // Index 7 of ten rows is past the end once five remain, so it becomes 4, the new last row. Index
  // 3 still exists and stays put. An empty list gives 0, not -1.
  const Case cases[] = {{10, 7, 5, 4}, {10, 3, 5, 3}, {10, 7, 0, 0}};
  for (const Case& c : cases) {
    DashboardState state;
    state.set_notebooks(numbered(c.before_rows));
    // Moves are relative, but a fresh state selects index 0, so this lands exactly on the wanted
    // index.
    state.move(c.selected);
    state.set_notebooks(numbered(c.after_rows));
    EXPECT_EQ(state.snapshot().selected, c.expected) << c.before_rows << "/" << c.selected << "/" << c.after_rows;
  }
}

TEST(DashboardState, MoveStopsAtTheEnds) {
  struct Case {
    int count, start, delta, expected;
  };
  // The first and third cases run past the end by one and by several rows, the second goes before
  // the start. With no rows the selection must hold at 0.
  const Case cases[] = {{3, 2, 1, 2}, {3, 0, -1, 0}, {3, 0, 5, 2}, {0, 0, 1, 0}};
  for (const Case& c : cases) {
    DashboardState state;
    state.set_notebooks(numbered(c.count));
    state.move(c.start);
    state.move(c.delta);
    EXPECT_EQ(state.snapshot().selected, c.expected);
  }
}

TEST(DashboardState, AttachStartsANewGenerationAndWakesThePollers) {
  DashboardState state(std::nullopt, "old/kernel");
  // Two separate events, because an attach has to wake every poller and not just the one that
  // registered last.
  auto w1 = state.new_wakeup();
  auto w2 = state.new_wakeup();
  // From here every field is moved away from its starting value, so the checks after the attach
  // can tell what was reset from what was merely never set.
  state.set_notebooks(rows({"a/1", "b/2"}));
  state.move(1);
  state.append_log("old line");
  state.set_status({.status = service::RunState(Kind::Error), .failure = "boom"});
  state.set_error("passing");
  state.set_fatal("for good");
  state.toggle_follow();

  // Without a ref, the selected row is used: index 1, "b/2". Status, log and passing error go with
  // the old kernel, while the fatal message and the follow setting outlive the attach.
  state.attach();
  Snapshot s = state.snapshot();
  EXPECT_EQ(s.ref, "b/2");
  EXPECT_EQ(s.generation, 1u);
  EXPECT_EQ(s.status.status.kind(), Kind::Unknown);
  EXPECT_EQ(s.status.failure, "");
  EXPECT_TRUE(s.logs.empty());
  EXPECT_EQ(s.error, "");
  EXPECT_EQ(s.fatal, "for good");
  EXPECT_FALSE(s.follow);
  EXPECT_TRUE(w1->is_set() && w2->is_set());

  // Attaching to the same kernel again is a new attachment too; a given ref wins over the rows.
  state.attach("b/2");
  EXPECT_EQ(state.attachment(), (Attachment{"b/2", 2}));
  state.attach("z/9");
  EXPECT_EQ(state.attachment(), (Attachment{"z/9", 3}));
  // An empty ref counts as none given, so the selected row "b/2" is used again, and the generation
  // still rises from 3 to 4.
  state.attach("");
  EXPECT_EQ(state.attachment(), (Attachment{"b/2", 4}));
}

TEST(DashboardState, AttachWithNothingToAttachToOnlySaysSo) {
  DashboardState state(std::nullopt, "u/k");
  auto wake = state.new_wakeup();
  state.append_log("kept");
  // No list has arrived, so there is no selected row to fall back on. The current attachment is
  // left whole: same generation, log kept, and no poller woken for a change that did not happen.
  state.attach();
  Snapshot s = state.snapshot();
  EXPECT_EQ(s.error, "Nothing to attach to yet.");
  EXPECT_EQ(s.ref, "u/k");
  EXPECT_EQ(s.generation, 0u);
  EXPECT_EQ(s.logs.size(), 1u);
  EXPECT_FALSE(wake->is_set());
}

TEST(DashboardState, AppendLogStoresOneLineWithoutItsEnding) {
  struct Case {
    std::string in;
    std::optional<std::string> stored;  // nothing: dropped
  };
  // The results fit removing all trailing "\n" first and then all trailing "\r", once each. So
  // "text\r\r\n" loses everything after the text, but "text\r\n\r\n" loses only its last "\n" and
  // "\r" and keeps the inner ending. What is empty after that is dropped, while a line of spaces
  // is kept.
  const Case cases[] = {
      {"text\r\n", "text"},          {"text\n\n", "text"},       {"text\r\r\n", "text"},
      {"text\n\r", "text\n"},        {"text\r\n\r\n", "text\r\n"}, {"", std::nullopt},
      {"\n", std::nullopt},          {"\r", std::nullopt},       {"\r\n", std::nullopt},
      {"\r\r\n\n", std::nullopt},    {"\n\r", "\n"},             {"  ", "  "},
  };
  for (const Case& c : cases) {
    DashboardState state;
    state.append_log(c.in);
    Snapshot s = state.snapshot();
    if (c.stored) {
      ASSERT_EQ(s.logs.size(), 1u) << c.in;
      EXPECT_EQ(s.logs[0], *c.stored);
    } else {
      EXPECT_TRUE(s.logs.empty()) << c.in;
    }
  }
}

TEST(DashboardState, LogTailDropsItsOldestLineAndCapsLongLines) {
  DashboardState state;
  for (std::size_t i = 0; i <= LOG_LINES; ++i) state.append_log("line " + std::to_string(i));
  Snapshot s = state.snapshot();
  ASSERT_EQ(s.logs.size(), LOG_LINES);
  EXPECT_EQ(s.logs[0], "line 1");
  EXPECT_EQ(s.logs[LOG_LINES - 1], "line " + std::to_string(LOG_LINES));

  // A line of megabytes is kept as a bounded prefix, cut on a character boundary.
  DashboardState big;
  // The "é" takes two bytes in UTF-8 and starts on the last byte within the limit, so a plain byte
  // cut would split it and leave invalid text.
  big.append_log(std::string(LOG_LINE_BYTES - 1, 'x') + "é" + std::string(1 << 20, 'y'));
  const std::string& kept = big.snapshot().logs[0];
  EXPECT_EQ(kept, std::string(LOG_LINE_BYTES - 1, 'x') + "…");
}

TEST(DashboardState, AppendsAndStatusForAnOldAttachmentAreDropped) {
  DashboardState state(std::nullopt, "a/1");
  // Workers hold on to the generation they started with and pass it back with each result; that
  // number is what tells a late answer from a current one.
  Attachment first = state.attachment();
  EXPECT_TRUE(state.append_log_for(first.generation, "a's line"));
  EXPECT_TRUE(state.set_status_for(first.generation, {.status = service::RunState(Kind::Running)}));
  state.attach("b/2");
  // The false result tells the worker its data was refused. Without the check, a late line from
  // "a/1" would appear in the log of "b/2".
  EXPECT_FALSE(state.append_log_for(first.generation, "a's late line"));
  EXPECT_FALSE(state.set_status_for(first.generation, {.status = service::RunState(Kind::Error)}));
  Snapshot s = state.snapshot();
  EXPECT_TRUE(s.logs.empty());
  EXPECT_EQ(s.status.status.kind(), Kind::Unknown);
}

TEST(DashboardState, FatalKeepsTheFirstMessageThroughRefreshAndAttach) {
  DashboardState state;
  // An empty message must not take the place reserved for the first one, or "first" would be
  // ignored as a later message.
  state.set_fatal("");
  state.set_fatal("first");
  state.set_fatal("second");
  state.set_error("passing");
  state.request_refresh();
  state.attach("u/k");
  Snapshot s = state.snapshot();
  EXPECT_EQ(s.fatal, "first");
  EXPECT_EQ(s.error, "");
  // Passing errors work the other way round from fatal ones: the latest replaces the one before.
  state.set_error("newer");
  state.set_error("newest");
  EXPECT_EQ(state.snapshot().error, "newest");
}

// A run started here makes the list older than it: until the next list, no version is named,
// so a number from before the run is never taken for the version as its log is had afresh.
TEST(DashboardState, AListOlderThanARunStartedHereNamesNoVersion) {
  DashboardState state(std::nullopt, std::string("tester/alpha"));
  service::kernels::KernelRow row;
  row.ref = "tester/alpha";
  row.version = 4;
  state.set_notebooks({row});
  ASSERT_EQ(state.listed_version().version, std::optional<std::int64_t>(4));
  // Only the number is withdrawn. The count of lists stays at 1, since no new list has come in,
  // and the next set_notebooks makes versions usable again.
  state.outdate_listed_versions();
  EXPECT_EQ(state.listed_version().version, std::nullopt);
  EXPECT_EQ(state.listed_version().lists, 1u);
  row.version = 5;
  state.set_notebooks({row});
  EXPECT_EQ(state.listed_version().version, std::optional<std::int64_t>(5));
}

// A log marked as perhaps two runs' stays so until it is had afresh, for its attachment only.
TEST(DashboardState, ALogMarkedUnconfirmedStaysSoUntilItIsHadAfresh) {
  DashboardState state(std::nullopt, std::string("tester/alpha"));
  const std::uint64_t generation = state.attachment().generation;
  // A generation that is not the current one is ignored, as with late log lines and statuses.
  state.mark_log_unconfirmed_for(generation + 1);
  EXPECT_FALSE(state.snapshot().log_unconfirmed);
  state.mark_log_unconfirmed_for(generation);
  EXPECT_TRUE(state.snapshot().log_unconfirmed);
  // These two snapshots differ in the mark alone, so the comparison has to include it, or a change
  // of the mark would pass for no change at all.
  Snapshot before = state.snapshot();
  before.log_unconfirmed = false;
  EXPECT_FALSE(shows_the_same(before, state.snapshot()));
  state.clear_log_for(generation);
  EXPECT_FALSE(state.snapshot().log_unconfirmed);
  state.mark_log_unconfirmed_for(generation);
  state.attach("tester/beta");
  EXPECT_FALSE(state.snapshot().log_unconfirmed);
}

TEST(DashboardState, QuitWinsOverAPendingAction) {
  DashboardState state;
  EXPECT_EQ(state.take_request(), std::nullopt);
  state.request("execute");
  // Requests are not queued: asking twice before the first is taken leaves a single action, and
  // taking it empties the slot.
  state.request("execute");
  EXPECT_EQ(state.take_request(), "execute");
  EXPECT_EQ(state.take_request(), std::nullopt);

  state.request("execute");
  // Quitting discards the action still waiting, so a caller that takes requests after the quit is
  // not handed one more thing to run.
  state.quit();
  EXPECT_EQ(state.take_request(), std::nullopt);
  EXPECT_FALSE(state.snapshot().pending);
}

TEST(DashboardState, RefreshAndQuitSetEveryWakeup) {
  DashboardState state;
  std::vector<std::shared_ptr<Event>> wakes{state.new_wakeup(), state.new_wakeup(), state.new_wakeup()};
  EXPECT_NE(wakes[0], wakes[1]);
  for (auto& w : wakes) EXPECT_FALSE(w->is_set());
  state.request_refresh();
  for (auto& w : wakes) {
    EXPECT_TRUE(w->is_set());
    // Cleared so that the check after the quit sees events set by the quit and not left over from
    // the refresh.
    w->clear();
  }
  state.quit();
  // A second quit must be harmless and leave the stop event and the wake-ups set.
  state.quit();
  EXPECT_TRUE(state.stop().is_set());
  for (auto& w : wakes) EXPECT_TRUE(w->is_set());
}

TEST(DashboardState, SmallSetters) {
  DashboardState state;
  state.toggle_follow();
  state.toggle_follow();
  EXPECT_TRUE(state.following());
  state.set_username("ann");
  // No name replaces "ann" with an empty string; it does not mean "keep the old one".
  state.set_username(std::nullopt);
  EXPECT_EQ(state.snapshot().username, "");
  state.set_username("");
  EXPECT_EQ(state.snapshot().username, "");
}

}  // namespace
}  // namespace dashboard
