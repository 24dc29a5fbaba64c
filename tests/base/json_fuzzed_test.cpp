// Inputs the fuzz targets found that the JSON reader mishandled, and what they now give.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "base/error.h"
#include "base/json.h"
#include "base/json_rewrite.h"

namespace {

// A number beyond a double ("1e999") once escaped parse() as the JSON library's own
// out_of_range error, so every reader of a state file or notebook failed as unexpected. Such a
// number is never written by anyone: the document is damaged, refused as any text that is not
// JSON is, and the message names the number.
TEST(JsonParseFuzzed, NumberBeyondDoubleIsRefusedAsADamagedDocument) {
  struct Row {
    const char* text;
    const char* message;
  } rows[] = {{"7e999", "Number out of range: line 1 column 1 (char 0)"},
              {"[-1e400]", "Number out of range: line 1 column 2 (char 1)"},
              {"{\"metadata\": {\"x\": 1E+999}}", "Number out of range: line 1 column 20 (char 19)"}};
  for (const auto& r : rows) {
    try {
      base::json::parse(r.text);
      ADD_FAILURE() << "read: " << r.text;
    } catch (const base::JsonDecodeError& e) {
      EXPECT_EQ(std::string(e.what()), r.message) << r.text;
    }
  }
  // The largest numbers a double holds are still read.
  EXPECT_EQ(base::json::parse("1.7976931348623157e308").get<double>(), std::numeric_limits<double>::max());
  EXPECT_EQ(base::json::parse("[-1e308]")[0].get<double>(), -1e308);
}

// The strict reader and the rewriter draw the line between a number that is too large and one
// that fits at the same place: where the number, rounded to the nearest double, becomes
// infinite. One too small for a double is read as zero by both.
TEST(JsonParseFuzzed, TheReadersAgreeWhereADoubleEnds) {
  const std::string digits308(308, '0');
  struct Row {
    std::string number;
    bool fits;
  } rows[] = {
      {"1.7976931348623158e308", true},   // rounds down to the largest double
      {"1.7976931348623159e308", false},  // rounds up past it
      {"0.00001e313", true},
      {"-0.000001e315", false},
      {"10e307", true},
      {"100e307", false},
      {"1" + digits308 + ".0", true},
      {"-10" + digits308 + ".5", false},
      {"1e-400", true},
      {"-0.0000e999", true},
      {"1e-99999999999999999999", true},
  };
  for (const auto& r : rows) {
    const std::string text = "[" + r.number + "]";
    auto rewritten = base::json::rewrite(text, {});
    ASSERT_TRUE(rewritten) << text;
    EXPECT_EQ(rewritten->find("Infinity") == std::string::npos, r.fits) << text << " -> " << *rewritten;
    try {
      base::json::parse(text);
      EXPECT_TRUE(r.fits) << "read: " << text;
    } catch (const base::JsonDecodeError& e) {
      EXPECT_FALSE(r.fits) << text << ": " << e.what();
      EXPECT_EQ(std::string(e.what()), "Number out of range: line 1 column 2 (char 1)") << text;
    }
  }
}

}  // namespace
