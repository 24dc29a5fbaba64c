#include "ui/spinner.h"

#include <gtest/gtest.h>

#include <thread>

#include "support/env_guard.h"
#include "ui/capture.h"
#include "ui/json.h"
#include "ui/messages.h"

namespace {

using namespace std::chrono_literals;
using ui::Capture;
using ui::Renderer;

class SpinnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.unset("NO_COLOR");
    env_.unset("FORCE_COLOR");
  }
  // Waits (at most ten seconds) until standard output holds at least `bytes` bytes.
  static void wait_for(const Capture& cap, size_t bytes) {
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (cap.out().size() < bytes) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the spinner drew only: " << cap.out();
      std::this_thread::sleep_for(1ms);
    }
  }
  testing_support::EnvGuard env_;
};

TEST_F(SpinnerTest, SilentInJsonModeAtStart) {
  Capture cap({.out = {.terminal = true}});
  ui::set_json();
  {
    ui::Spinner s("Fetching notebooks…");
    EXPECT_TRUE(s.silent());
    ui::set_json(false);  // the decision taken at the start holds
    s.update("Still fetching…");
    EXPECT_EQ(s.message(), "Still fetching…");
  }
  EXPECT_EQ(cap.out() + cap.err(), "");
}

TEST_F(SpinnerTest, NoFramesIntoAFileOrPipe) {
  for (Renderer r : {Renderer::Plain, Renderer::Styled}) {
    std::string alone;
    {
      Capture cap({.renderer = r});
      ui::ok("done");
      alone = cap.out() + cap.err();
    }
    Capture cap({.renderer = r});
    {
      ui::Spinner s("Pushing to Kaggle…");
      EXPECT_FALSE(s.silent());
      ui::ok("done");  // a spinner that took the line would erase it first
    }
    EXPECT_EQ(cap.out() + cap.err(), alone);
  }
}

TEST_F(SpinnerTest, PlainFramesAndClearingOnATerminal) {
  env_.set("NO_COLOR", "");
  Capture cap({.out = {.terminal = true}, .renderer = Renderer::Plain});
  const std::string first = "\r⠋ Pushing to Kaggle…";
  {
    ui::Spinner s("Pushing to Kaggle…");
    wait_for(cap, first.size() * 2);
  }
  std::string out = cap.out();
  EXPECT_EQ(out.substr(0, first.size() * 2), first + "\r⠙ Pushing to Kaggle…");
  EXPECT_EQ(out.substr(out.size() - 24), "\r" + std::string(22, ' ') + "\r");
}

TEST_F(SpinnerTest, PlainFrameGlyphColouredMessageNot) {
  Capture cap({.out = {.terminal = true}, .renderer = Renderer::Plain});
  const std::string first = "\r\x1b[36m⠋\x1b[0m msg";
  {
    ui::Spinner s("msg");
    wait_for(cap, first.size());
  }
  EXPECT_EQ(cap.out().substr(0, first.size()), first);
}

TEST_F(SpinnerTest, StyledLineIsErasedAndAnExceptionPassesUnchanged) {
  Capture cap({.out = {.terminal = true}, .renderer = Renderer::Styled});
  try {
    ui::Spinner s("Working…");
    wait_for(cap, 1);
    throw std::runtime_error("boom");
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "boom");
    std::string out = cap.out();
    EXPECT_NE(out.find("Working…"), std::string::npos);
    EXPECT_EQ(out.substr(out.size() - 5), "\r\x1b[2K");  // gone before the caller sees it
  }
}

TEST_F(SpinnerTest, LinesPrintedMeanwhileStartAtTheLeftEdge) {
  env_.set("NO_COLOR", "");
  Capture cap({.out = {.terminal = true}, .renderer = Renderer::Plain});
  {
    ui::Spinner s("Waiting…");
    wait_for(cap, 1);
    ui::ok("done");
  }
  EXPECT_NE(cap.out().find("\r\x1b[2K✓  done\n"), std::string::npos);
}

}  // namespace
