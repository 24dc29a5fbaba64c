#include <gtest/gtest.h>

#include "state/identity.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using testing_support::run_tovrin;

TEST(Version, PrintsNameAndVersion) {
  testing_support::TempDir home;
  auto r = run_tovrin({"--version"}, {.env = {{"HOME", home.path().string()},
                                              {"XDG_CONFIG_HOME", std::nullopt},
                                              {"XDG_DATA_HOME", std::nullopt}}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "tovrin, version " + std::string(state::identity::VERSION) + "\n");
  EXPECT_EQ(r.err, "");
}

}  // namespace
