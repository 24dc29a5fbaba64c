#include "base/unicode.h"

#include <gtest/gtest.h>

#include "base/python_text.h"

namespace {

namespace unicode = base::unicode;

TEST(Unicode, PrintableFollowsPython) {
  struct Row {
    char32_t cp;
    bool printable;
  };
  const Row rows[] = {
      {U' ', true},       {U'a', true},      {U'\u00e9', true},  {U'\U0001F600', true},
      {U'\t', false},     {0x7F, false},     {0x85, false},      {U'\u00a0', false},  // no-break space
      {U'\u00ad', false}, {U'\u200b', false}, {U'\u2028', false}, {U'\u3000', false},
      {0xE000, false},    {0x0378, false},   {0xD800, false},    {0x10FFFF, false},
  };
  for (const auto& r : rows) EXPECT_EQ(unicode::is_printable(r.cp), r.printable) << std::hex << static_cast<unsigned>(r.cp);
}

TEST(Unicode, AlnumCoversLettersAndNumbersOfEveryScript) {
  for (char32_t cp : {U'a', U'Z', U'7', U'\u00e9', U'\u0436', U'\u4e00', U'\u0663', U'\u2167', U'\u00bd'}) {
    EXPECT_TRUE(unicode::is_alnum(cp)) << std::hex << static_cast<unsigned>(cp);
  }
  for (char32_t cp : {U'_', U'-', U'.', U' ', U'/', U'\u00b7', U'\U0001F600'}) {
    EXPECT_FALSE(unicode::is_alnum(cp)) << std::hex << static_cast<unsigned>(cp);
  }
}

TEST(Unicode, ReprEscapesWhatPythonDoesNotPrint) {
  EXPECT_EQ(base::python::repr("caf\u00e9"), "'caf\u00e9'");
  EXPECT_EQ(base::python::repr("a\u00a0b"), "'a\\xa0b'");
  EXPECT_EQ(base::python::repr("zero\u200bwidth"), "'zero\\u200bwidth'");
  EXPECT_EQ(base::python::repr("line\u2028sep"), "'line\\u2028sep'");
  EXPECT_EQ(base::python::repr("\U000E0001"), "'\\U000e0001'");
  EXPECT_EQ(base::python::repr("back\\slash"), "'back\\\\slash'");
}

}  // namespace
