// Inputs the fuzz targets found that the JSON reader mishandled, and what they now give.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "base/error.h"
#include "base/json.h"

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

}  // namespace
