// Inputs the fuzz targets found that the sign-in cache mishandles.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "state/session.h"

namespace {

// A hand-edited "ttl_days" large enough (1e306) that the time left overflows to infinity once
// turned NaN into an int, shown as "-2147483648h ..." in info()'s "remaining" and "expires"
// (tests/fuzz/corpus/state_files/session_endless_ttl).
TEST(SessionFuzzed, EndlessTimeLeftIsWordedWithoutGarbage) {
  std::string text = state::session::detail::fmt_duration(std::numeric_limits<double>::infinity());
  EXPECT_EQ(text.find('-'), std::string::npos) << text;
  EXPECT_EQ(text.find("nan"), std::string::npos) << text;
}

}  // namespace
