#include "base/text_case.h"

#include <gtest/gtest.h>

namespace {

TEST(TextLower, FullUnicodeMappingAsPythonLowers) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"My Data_Set 2", "my data_set 2"},
      {"ÉTÉ ÇA", "été ça"},
      {"İstanbul", "i\u0307stanbul"},       // one code point becomes two
      {"ΟΔΟΣ ΣΑΣ", "οδος σας"},             // a final capital sigma becomes ς
      {"Σ", "σ"},                            // alone it is no word ending
      {"\U00010400", "\U00010428"},          // beyond the basic plane
      {"日本 123 -_.", "日本 123 -_."},
      {"a\xff", "a\uFFFD"},
  };
  for (const auto& c : cases) EXPECT_EQ(base::text::lower(c.in), c.out) << c.in;
}

}  // namespace
