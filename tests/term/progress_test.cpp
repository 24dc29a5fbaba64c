/*
 * Exercises the one-line progress display at two levels: the text of a single frame, computed from
 * a tick number and an elapsed time, and the background thread that draws frames until it is
 * stopped. The thread tests wait on atomics for proof of a first run before they stop it, so they
 * don't depend on how soon the thread is scheduled.
 */
#include "term/progress.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using namespace std::chrono_literals;

TEST(ProgressLine, FrameShowsGlyphDescriptionAndElapsedFittedToWidth) {
  using term::ProgressLine;
  EXPECT_EQ(ProgressLine::frame(0, 5s, "Pushing to Kaggle…", 80).plain(),
            "⠋ Pushing to Kaggle… 0:00:05");
  // Tick 11 has wrapped round to the second glyph, and 3725 s is 3600 + 120 + 5, hence 1:02:05.
  EXPECT_EQ(ProgressLine::frame(11, 3725s, "[bold]x[/bold]", 80).plain(), "⠙ x 1:02:05");
  // The result is 11 columns for a width of 12, so the last column stays free.
  EXPECT_EQ(ProgressLine::frame(0, 0s, "a long description here", 12).plain(), "⠋ a long d…");
  // Outside text in the description never carries control sequences to the terminal.
  EXPECT_EQ(ProgressLine::frame(0, 0s, "a\x1b]0;t\x07" "b\nc", 80).plain(), "⠋ abc 0:00:00");
}

TEST(ProgressLine, DrawsOnlyOnATerminalAndErasesWhatItDrew) {
  for (bool tty : {false, true}) {
    term::StringStream stream({.terminal = tty});
    std::atomic<int> writes{0};
    term::ProgressLine line(stream, [&](std::string_view s) {
      stream.write(s);
      ++writes;
    }, "Working…");
    line.start();
    while (tty && writes == 0) std::this_thread::yield();
    // Whether this text is drawn before the stop depends on timing, so only the first frame and
    // the final erase are checked.
    line.update("Still working…");
    line.stop();
    std::string out = stream.str();
    if (!tty) {
      EXPECT_EQ(out, "");
    } else {
      // Searching backwards from position 0 can match only at the start, which makes this a prefix
      // test.
      EXPECT_EQ(out.rfind("\r\x1b[32m⠋\x1b[0m Working…", 0), 0u) << out;
      EXPECT_EQ(out.substr(out.size() - 5), "\r\x1b[2K");
    }
  }
}

TEST(Ticker, StopJoinsAndNothingRunsAfterIt) {
  std::atomic<unsigned> ticks{0};
  term::Ticker ticker;
  ticker.start(1ms, [&](unsigned n) { ticks = n + 1; });
  while (ticks < 3) std::this_thread::yield();
  ticker.stop();
  // Read after the stop, so a thread still running would change ticks during the sleep of five
  // periods.
  unsigned seen = ticks;
  EXPECT_FALSE(ticker.running());
  std::this_thread::sleep_for(5ms);
  EXPECT_EQ(ticks, seen);
  ticker.stop();  // a second stop is harmless
}

TEST(Ticker, AThrowingTickEndsTheThreadQuietly) {
  term::Ticker ticker;
  std::atomic<bool> ran{false};
  // An exception that leaves a thread's function ends the whole process, so reaching the stop
  // below shows that the ticker caught it.
  ticker.start(1ms, [&](unsigned) {
    ran = true;
    throw std::runtime_error("terminal gone");
  });
  while (!ran) std::this_thread::yield();
  ticker.stop();
  EXPECT_FALSE(ticker.running());
}

}  // namespace
