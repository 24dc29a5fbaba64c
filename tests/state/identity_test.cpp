#include "state/identity.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/env.h"
#include "base/text.h"
#include "support/env_guard.h"

namespace {

namespace fs = std::filesystem;
using state::identity::Platform;
using testing_support::EnvGuard;

// A known home and no XDG or override variables, so every case starts from the plain convention.
struct IdentityTest : ::testing::Test {
  EnvGuard env;
  void SetUp() override {
    env.set("HOME", "/home/ada");
    for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "TOVRIN_CONFIG_DIR", "TOVRIN_DATA_DIR", "LOCALAPPDATA"})
      env.unset(v);
  }
};

TEST(IdentityConstants, NamesAndMarkers) {
  EXPECT_EQ(state::identity::APP_NAME, "tovrin");
  EXPECT_EQ(state::identity::CLI_COMMAND, "tovrin");
  EXPECT_EQ(state::identity::CONFIG_DIR_NAME, "tovrin");
  EXPECT_THAT(std::string(state::identity::VERSION), testing::MatchesRegex("[0-9]+\\.[0-9]+\\.[0-9]+"));  // from the build
  EXPECT_EQ(state::identity::PROGRESS_FILE, "_tovrin_progress.json");
  EXPECT_EQ(state::identity::TRACKER_MARKER, "# \u2500\u2500 tovrin cell tracker");
  EXPECT_EQ(state::identity::TRACKER_READY_PREFIX, "[tovrin] cell tracker ready");
  EXPECT_EQ(state::identity::TRACKER_TAG, "tovrin-injected");
  ASSERT_EQ(state::identity::LEGACY_TRACKER_MARKERS.size(), 1u);
  EXPECT_EQ(state::identity::LEGACY_TRACKER_MARKERS[0], "# \u2500\u2500 vsn cell tracker");
  ASSERT_EQ(state::identity::LEGACY_IDENTITIES.size(), 1u);
  EXPECT_EQ(state::identity::LEGACY_IDENTITIES[0].name, "vollen-span");
  EXPECT_FALSE(state::identity::LEGACY_IDENTITIES[0].author);
  EXPECT_EQ(state::identity::ENV_CONFIG_DIR, "TOVRIN_CONFIG_DIR");
  EXPECT_EQ(state::identity::ENV_DATA_DIR, "TOVRIN_DATA_DIR");
}

TEST(IdentityConstants, BannerShape) {
  std::string art(state::identity::BANNER_ART);
  EXPECT_NE(art.back(), '\n');
  size_t rows = 0, start = 0;
  while (start <= art.size()) {
    auto end = art.find('\n', start);
    std::string row = art.substr(start, end == std::string::npos ? std::string::npos : end - start);
    EXPECT_LE(base::text::length(row), 49u) << row;
    ++rows;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  EXPECT_EQ(rows, 6u);
}

TEST_F(IdentityTest, ConventionTable) {
  struct Row {
    Platform platform;
    const char* config;
    const char* data;
  } rows[] = {
      {Platform::Linux, "/home/ada/.config/tovrin", "/home/ada/.local/share/tovrin"},
      {Platform::MacOS, "/home/ada/Library/Application Support/tovrin", "/home/ada/Library/Application Support/tovrin"},
      {Platform::Windows, "/home/ada/AppData/Local/tovrin/tovrin", "/home/ada/AppData/Local/tovrin/tovrin"},
      {Platform::Fallback, "/home/ada/.config/tovrin", "/home/ada/.local/share/tovrin"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(state::identity::convention_config_dir(r.platform, "tovrin"), fs::path(r.config));
    EXPECT_EQ(state::identity::convention_data_dir(r.platform, "tovrin"), fs::path(r.data));
  }
  env.set("LOCALAPPDATA", "/appdata");
  EXPECT_EQ(state::identity::convention_config_dir(Platform::Windows, "vollen-span"), fs::path("/appdata/vollen-span/vollen-span"));
  EXPECT_EQ(state::identity::convention_data_dir(Platform::Windows, "x", std::string("Acme")), fs::path("/appdata/Acme/x"));
  EXPECT_EQ(state::identity::convention_config_dir(Platform::Windows, "x", std::string("")), fs::path("/appdata/x/x"));
}

TEST_F(IdentityTest, XdgVariablesMoveOnlyTheLinuxConvention) {
  env.set("XDG_CONFIG_HOME", "/xdg/config");
  env.set("XDG_DATA_HOME", "/xdg/data");
  EXPECT_EQ(state::identity::config_dir(), fs::path("/xdg/config/tovrin"));
  EXPECT_EQ(state::identity::data_dir(), fs::path("/xdg/data/tovrin"));
  EXPECT_EQ(state::identity::legacy_config_dirs(), std::vector<fs::path>{"/xdg/config/vollen-span"});
  EXPECT_EQ(state::identity::legacy_data_dirs(), std::vector<fs::path>{"/xdg/data/vollen-span"});
  EXPECT_EQ(state::identity::convention_config_dir(Platform::Fallback, "tovrin"), fs::path("/home/ada/.config/tovrin"));
  EXPECT_EQ(state::identity::convention_data_dir(Platform::MacOS, "tovrin"),
            fs::path("/home/ada/Library/Application Support/tovrin"));
  // The convention ignores empty and relative values.
  for (const char* ignored : {"", "relative/config"}) {
    env.set("XDG_CONFIG_HOME", ignored);
    EXPECT_EQ(state::identity::config_dir(), fs::path("/home/ada/.config/tovrin")) << ignored;
  }
}

TEST_F(IdentityTest, ConfigOverride) {
  struct Row {
    std::optional<std::string> value;
    const char* want;
  } rows[] = {
      {std::nullopt, "/home/ada/.config/tovrin"},
      {"", "/home/ada/.config/tovrin"},
      {" \t ", "/home/ada/.config/tovrin"},
      {"~/cfg", "/home/ada/cfg"},
      {"~", "/home/ada"},
      {"cfg", "cfg"},                // relative stays relative
      {" /abs ", " /abs "},          // untrimmed: a relative path starting with a blank
      {"/etc/../x/", "/etc/../x/"},  // not normalised, not made absolute
  };
  for (const auto& r : rows) {
    if (r.value) {
      env.set("TOVRIN_CONFIG_DIR", *r.value);
    } else {
      env.unset("TOVRIN_CONFIG_DIR");
    }
    EXPECT_EQ(state::identity::config_dir(), fs::path(r.want)) << r.value.value_or("<unset>");
    EXPECT_EQ(state::identity::data_dir(), fs::path("/home/ada/.local/share/tovrin"));
  }
  env.set("TOVRIN_CONFIG_DIR", " /abs ");
  fs::path blanks = state::identity::config_dir();
  EXPECT_TRUE(blanks.is_relative());
  EXPECT_EQ(*blanks.begin(), fs::path(" "));
  EXPECT_EQ(blanks.filename(), fs::path("abs "));
  env.set("TOVRIN_CONFIG_DIR", "~root/cfg");
  EXPECT_EQ(state::identity::config_dir(), base::env::home_of("root") / "cfg");
}

TEST_F(IdentityTest, OverridesAreIndependentReadOnEveryCallAndNeverMoveLegacy) {
  auto legacy_config = state::identity::legacy_config_dirs();
  auto legacy_data = state::identity::legacy_data_dirs();
  EXPECT_EQ(legacy_config, std::vector<fs::path>{"/home/ada/.config/vollen-span"});
  EXPECT_EQ(legacy_data, std::vector<fs::path>{"/home/ada/.local/share/vollen-span"});

  env.set("TOVRIN_DATA_DIR", "/data/one");
  EXPECT_EQ(state::identity::config_dir(), fs::path("/home/ada/.config/tovrin"));
  EXPECT_EQ(state::identity::data_dir(), fs::path("/data/one"));
  env.set("TOVRIN_DATA_DIR", "/data/two");
  EXPECT_EQ(state::identity::data_dir(), fs::path("/data/two"));
  env.set("TOVRIN_CONFIG_DIR", "/cfg");
  EXPECT_EQ(state::identity::config_dir(), fs::path("/cfg"));
  EXPECT_EQ(state::identity::legacy_config_dirs(), legacy_config);
  EXPECT_EQ(state::identity::legacy_data_dirs(), legacy_data);
}

}  // namespace
