#include "base/json.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/error.h"
#include "support/temp_dir.h"

namespace {

using base::Json;

TEST(JsonDump, PrettyStateFileForm) {
  Json j = Json::object();
  j["output_dir"] = "/home/é/outputs";
  j["projects"] = Json::object();
  j["list"] = Json::array({1, 2.0, true, nullptr});
  j["empty"] = Json::array();
  j["emoji"] = "\xF0\x9F\x98\x80/x";
  EXPECT_EQ(base::json::pretty(j),
            "{\n"
            "  \"output_dir\": \"/home/\\u00e9/outputs\",\n"
            "  \"projects\": {},\n"
            "  \"list\": [\n"
            "    1,\n"
            "    2.0,\n"
            "    true,\n"
            "    null\n"
            "  ],\n"
            "  \"empty\": [],\n"
            "  \"emoji\": \"\\ud83d\\ude00/x\"\n"
            "}");
}

TEST(JsonDump, CompactEnvelopeForm) {
  Json j = Json::object();
  j["tovrin"] = "1.2.3";
  j["schema"] = 1;
  j["data"] = Json::object({{"a", Json::array({1, "x\ty"})}});
  EXPECT_EQ(base::json::compact(j), R"({"tovrin": "1.2.3", "schema": 1, "data": {"a": [1, "x\ty"]}})");
}

TEST(JsonDump, EscapesControlsAndReplacesInvalidUtf8) {
  Json j = std::string("a\x01\x7f\"\\\b\f\r") + "\xff" + "z";
  EXPECT_EQ(base::json::compact(j), "\"a\\u0001\\u007f\\\"\\\\\\b\\f\\r\\ufffdz\"");
}

TEST(JsonDump, NonAsciiKeptWhenAsked) {
  Json j = Json::object({{"k", "é"}});
  EXPECT_EQ(base::json::dump(j, {.indent = 1, .ensure_ascii = false}), "{\n \"k\": \"é\"\n}");
}

TEST(JsonParse, StrictReading) {
  EXPECT_THROW(base::json::parse("\xEF\xBB\xBF{}"), base::JsonDecodeError);
  EXPECT_THROW(base::json::parse(""), base::JsonDecodeError);
  EXPECT_THROW(base::json::parse("{\"a\": "), base::JsonDecodeError);
  EXPECT_THROW(base::json::parse("{\"a\": \"\xC3\x28\"}"), base::UnicodeDecodeError);
  auto j = base::json::parse(R"({"b": 1, "a": 2, "b": 3})");
  EXPECT_EQ(base::json::compact(j), R"({"b": 3, "a": 2})");
}

TEST(JsonParse, DeepNestingIsRefusedBeforeAnythingWalksIt) {
  auto nested = [](int depth, const std::string& inner = "1") {
    std::string text;
    for (int i = 0; i < depth; ++i) text += i % 2 ? "[" : "{\"a\": ";
    text += inner;
    for (int i = depth - 1; i >= 0; --i) text += i % 2 ? "]" : "}";
    return text;
  };
  EXPECT_NO_THROW(base::json::parse(nested(base::json::MAX_DEPTH)));
  for (int depth : {base::json::MAX_DEPTH + 1, 100'000}) {
    EXPECT_THROW(base::json::parse(nested(depth)), base::JsonDecodeError) << depth;
  }
  // Brackets inside strings, escaped quotes included, are text.
  std::string brackets = "\"\\\" [[[{{{\"";
  EXPECT_NO_THROW(base::json::parse(nested(base::json::MAX_DEPTH, brackets)));
}

TEST(JsonDocument, ReadsOnlyARegularFileWithinItsLimit) {
  testing_support::TempDir dir;
  dir.write("meta.json", R"({"id": "me/x"})");
  std::filesystem::create_symlink(dir / "meta.json", dir / "linked.json");
  ::mkfifo((dir / "fifo.json").c_str(), 0600);
  EXPECT_EQ(base::json::read_document(dir / "linked.json")["id"], "me/x");
  EXPECT_THROW(base::json::read_document(dir / "fifo.json"), base::OsError);  // refused, not waited on
  EXPECT_THROW(base::json::read_document(dir / "meta.json", 8), base::OsError);
}

TEST(JsonParse, KindsAreStable) {
  try {
    base::json::parse("[");
    FAIL();
  } catch (const std::exception& e) {
    EXPECT_EQ(base::kind_of(e), "JSONDecodeError");
  }
}

}  // namespace
