#include "ui/banner.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/text.h"
#include "state/identity.h"
#include "support/env_guard.h"
#include "ui/capture.h"

namespace {

using ui::Capture;
using ui::Renderer;

TEST(Banner, WithoutColourTheArtIsBare) {
  testing_support::EnvGuard env;
  env.set("NO_COLOR", "");
  Capture cap({.out = {.terminal = true}});
  EXPECT_EQ(ui::banner_art(), state::identity::BANNER_ART);
  std::string help = ui::banner();
  EXPECT_EQ(help.find('\x1b'), std::string::npos);
  EXPECT_EQ(help, "\b\n" + std::string(state::identity::BANNER_ART) +
                      "\n  tovrin — run Kaggle GPU/CPU notebooks from your terminal\n\n"
                      "Use your own Kaggle account (free or paid) without the web UI friction.\n"
                      "All file storage stays on YOUR local machine.\n");
}

TEST(Banner, WithColourEachRowTakesItsRampColour) {
  testing_support::EnvGuard env;
  env.unset("NO_COLOR");
  env.set("FORCE_COLOR", "1");
  Capture cap;
  std::vector<std::string> rows = base::text::split(ui::banner_art(), "\n");
  std::vector<std::string> bare = base::text::split(state::identity::BANNER_ART, "\n");
  ASSERT_EQ(rows.size(), bare.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i], std::string(ui::BANNER_RAMP[i % 6]) + bare[i] + "\x1b[0m");
  }
  EXPECT_EQ(rows[0].rfind("\x1b[38;5;31m", 0), 0u);
  EXPECT_NE(ui::banner().find("\n  \x1b[1;38;5;114mtovrin\x1b[0m — run Kaggle"),
            std::string::npos);
  EXPECT_EQ(ui::banner().rfind("\b\n", 0), 0u);
}

TEST(Banner, MarkupPerRendererAndWidthIndependentOfColour) {
  std::vector<std::string> bare = base::text::split(state::identity::BANNER_ART, "\n");
  size_t widest = 0;
  for (const auto& row : bare) widest = std::max(widest, base::text::length(row));
  {
    Capture cap({.renderer = Renderer::Styled});
    std::vector<std::string> markup = ui::banner_markup();
    ASSERT_EQ(markup.size(), bare.size());
    EXPECT_EQ(markup[0], "[color(31)]" + bare[0] + "[/color(31)]");
    EXPECT_EQ(markup[5], "[color(150)]" + bare[5] + "[/color(150)]");
    EXPECT_EQ(ui::banner_width(), widest);
  }
  Capture cap({.renderer = Renderer::Plain});
  EXPECT_EQ(ui::banner_markup(), bare);
  EXPECT_EQ(ui::banner_width(), widest);
}

}  // namespace
