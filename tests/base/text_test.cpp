#include "base/text.h"

#include <gtest/gtest.h>

#include <cmath>

#include "base/error.h"

namespace {

namespace text = base::text;

TEST(Utf8, ValidationRejectsOverlongsSurrogatesAndRange) {
  EXPECT_TRUE(text::valid_utf8("plain é 😀"));
  for (const char* bad : {"\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82", "\xFF"}) {
    EXPECT_FALSE(text::valid_utf8(bad)) << bad;
  }
  EXPECT_THROW(text::require_utf8("ok\xFF"), base::UnicodeDecodeError);
  EXPECT_EQ(text::to_valid_utf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(text::length("aé😀"), 3u);
}

TEST(Utf8, IllFormedBytesAreEscapedOneByOneAndTheRestKept) {
  struct Row {
    const char* bytes;
    const char* shown;
  } rows[] = {
      {"caf\xE9 analysis.ipynb", "caf\\xe9 analysis.ipynb"},
      {"\xE2\x82.py", "\\xe2\\x82.py"},  // a cut sequence: each byte on its own
      {"\xC0\xAF\xED\xA0\x80", "\\xc0\\xaf\\xed\\xa0\\x80"},
      {"r\xC3\xA9sum\xC3\xA9 \xF0\x9F\x98\x80", "r\xC3\xA9sum\xC3\xA9 \xF0\x9F\x98\x80"},
  };
  for (const auto& r : rows) EXPECT_EQ(text::escape_ill_formed(r.bytes), r.shown) << r.shown;
}

// Long texts are checked a word at a time: a bad byte anywhere in or after a word is found,
// and its position is told exactly.
TEST(Utf8, BadByteIsFoundAtItsPositionInLongText) {
  for (size_t at : {0u, 7u, 8u, 15u, 16u, 23u, 40u}) {
    for (const char* bad : {"\xFF", "\xC0\xAF", "\xE2\x82"}) {
      std::string s = std::string(at, 'a') + bad + std::string(20, 'b');
      EXPECT_FALSE(text::valid_utf8(s)) << at;
      try {
        text::require_utf8(s);
        ADD_FAILURE() << at << ": no failure";
      } catch (const base::UnicodeDecodeError& e) {
        EXPECT_NE(std::string(e.what()).find("in position " + std::to_string(at)), std::string::npos) << e.what();
      }
    }
    std::string good = std::string(at, 'a') + "\xC3\xA9\xF0\x9F\x98\x80" + std::string(20, 'b');
    EXPECT_TRUE(text::valid_utf8(good)) << at;
    EXPECT_NO_THROW(text::require_utf8(good)) << at;
  }
}

// Runs of two-byte characters (a log line of C1 controls) are read several at a time: a bad pair
// anywhere in one, at either alignment, is found, and a good run of any length passes.
TEST(Utf8, ABadPairAmongTwoByteCharactersIsFoundWhereverItStands) {
  std::string pairs;
  for (int k = 0; k < 12; ++k) pairs += "\xC2\x85";
  for (const std::string before : {"", "a"}) {
    for (size_t length = 0; length <= pairs.size(); length += 2) {
      EXPECT_TRUE(text::valid_utf8(before + pairs.substr(0, length) + "\xE2\x82\xAC")) << before << length;
    }
    for (size_t at = 0; at < pairs.size(); at += 2) {
      for (const char* bad : {"\xC0\x85", "\xC1\xBF", "\xC2\xC2", "\xC2" "a", "\x85\x85", "\xE2\x82"}) {
        std::string s = before + pairs;
        s.replace(before.size() + at, 2, bad);
        EXPECT_FALSE(text::valid_utf8(s)) << before << at << " " << text::escape_ill_formed(bad);
      }
    }
  }
}

TEST(PyText, StripSplitAndSplitlines) {
  EXPECT_EQ(text::strip("\u3000 a b\t\n"), "a b");
  EXPECT_EQ(text::split_whitespace("  a \u00a0b  c "), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(text::splitlines("a\r\nb\rc\x0b" "d\u2028e\n"),
            (std::vector<std::string>{"a", "b", "c", "d", "e"}));
  EXPECT_EQ(text::splitlines("a\r\nb", true), (std::vector<std::string>{"a\r\n", "b"}));
  EXPECT_TRUE(text::splitlines("").empty());
}

TEST(PyNumbers, IntFollowsPythonRules) {
  struct Row {
    const char* in;
    std::optional<long long> want;
  } rows[] = {{" 42 ", 42}, {"-7", -7}, {"+3", 3}, {"1_000", 1000}, {"1__0", std::nullopt},
              {"_1", std::nullopt}, {"1_", std::nullopt}, {"0x10", std::nullopt}, {"", std::nullopt},
              {"3.0", std::nullopt}, {"99999999999999999999", std::nullopt}};
  for (const auto& r : rows) EXPECT_EQ(text::parse_int(r.in), r.want) << r.in;
  EXPECT_EQ(text::parse_float(" 2.5 "), 2.5);
  EXPECT_TRUE(std::isinf(*text::parse_float("-Infinity")));
  EXPECT_FALSE(text::parse_float("abc"));
}

TEST(PyNumbers, Formatting) {
  EXPECT_EQ(text::fixed(12.5, 0), "12");
  EXPECT_EQ(text::fixed(13.5, 0), "14");
  EXPECT_EQ(text::fixed(0.25, 1), "0.2");
  EXPECT_EQ(text::fixed(59.96, 1), "60.0");
}

}  // namespace
