// Inputs the fuzz targets found that the JSON reader mishandles.
#include <gtest/gtest.h>

#include "base/error.h"
#include "base/json.h"

namespace {

// A number beyond a double ("1e999") once escaped parse() as the JSON library's own
// out_of_range error, so every reader of a state file or notebook failed as unexpected.
TEST(JsonParseFuzzed, NumberBeyondDoubleIsReadOrRefusedAsJson) {
  for (const char* text : {"7e999", "[-1e400]", "{\"metadata\": {\"x\": 1E+999}}"}) {
    EXPECT_NO_THROW({
      try {
        base::json::parse(text);
      } catch (const base::JsonDecodeError&) {
      }
    }) << text;
  }
}

}  // namespace
