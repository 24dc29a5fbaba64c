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
    const char* number;
  } rows[] = {{"7e999", "7e999"}, {"[-1e400]", "-1e400"}, {"{\"metadata\": {\"x\": 1E+999}}", "1E+999"}};
  for (const auto& r : rows) {
    try {
      base::json::parse(r.text);
      ADD_FAILURE() << "read: " << r.text;
    } catch (const base::JsonDecodeError& e) {
      EXPECT_TRUE(std::string(e.what()).ends_with(std::string("number overflow parsing '") + r.number + "'"))
          << r.text << ": " << e.what();
    }
  }
  // The largest numbers a double holds are still read.
  EXPECT_EQ(base::json::parse("1.7976931348623157e308").get<double>(), std::numeric_limits<double>::max());
  EXPECT_EQ(base::json::parse("[-1e308]")[0].get<double>(), -1e308);
}

}  // namespace
