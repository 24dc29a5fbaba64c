/*
 * Holds the JSON rewriter, which turns text straight into formatted text, to two references:
 * parse() followed by dump() in this program, and Python's json module run as a child process. One
 * table of accepted texts feeds both comparisons, so an entry added there must satisfy both.
 * Hand-written rows cover what lies outside that table: input only the rewriter carries through,
 * and input it declines by returning an empty result, not by throwing.
 */
#include "base/json_rewrite.h"

#include <gtest/gtest.h>

#include "base/subprocess.h"

namespace {

using base::json::Style;

const Style kForms[] = {{.indent = 2}, {}, {.indent = 1, .ensure_ascii = false}, {.indent = 0, .newline = "\r\n"}};

// Texts the rewrite takes on: every one must come out as the document way writes it.
const char* const kTaken[] = {
    R"({"cells": [{"a": 1, "b": [true, false, null]}, {}, []], "m": {"x": {"y": {}}}})",
    " \t\r\n[ ] ",
    "{ }",
    "[[], {}, [[]], [{}]]",
    R"(["plain", "", "q\"b\\s\/f\bf\fn\nr\rt\t", "\u0041\u00e9\u20ac\ud83d\ude80\u0000\u001f\u007f"])",
    "[\"caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x9A\x80 \x7F\"]",
    R"(["\uABCD\uabcd", "<>&'", "~ }"])",
    "[0, -0, 7, -12, 9223372036854775807, -9223372036854775808, 18446744073709551615]",
    "[1.0, 1.50, -0.0, 0.1, 1e5, 1E-7, 2.5e+3, 1e16, 1e-4, 123456789.125, 1.7976931348623157e308, 5e-324]",
    "\"just a string\"",
    "42",
    "null",
    R"({"k1": 1, "k2": 2, "k3": 3, "k4": 4, "k5": 5, "k6": 6, "k7": 7, "k8": 8, "k9": 9, "k10": 10, "k11": 11,
        "k12": 12, "k13": 13, "k14": 14, "k15": 15, "k16": 16, "k17": 17, "k18": 18, "k19": 19, "nested": {"k1": 1}})",
    R"({"a": {"x": 1}, "b": {"x": 2}, "c": [{"x": 3}, {"x": 4}]})",
};

// An entry in the table must be readable by parse() as well, so NaN cannot go there, and it must
// hold no half surrogate pair, since the forms with ensure_ascii off would decline it.
TEST(JsonRewrite, WritesWhatTheDocumentWayWrites) {
  for (const char* text : kTaken) {
    for (const Style& style : kForms) {
      auto rewritten = base::json::rewrite(text, style);
      // The result is dereferenced next, so an empty one has to end the test here.
      ASSERT_TRUE(rewritten) << text;
      EXPECT_EQ(*rewritten, base::json::dump(base::json::parse(text), style)) << text;
    }
  }
}

// What Python's json reads beyond strict JSON, and writes back the same way.
TEST(JsonRewrite, KeepsWhatPythonKeeps) {
  struct Row {
    const char* text;
    const char* ascii;  // the one-line ASCII form
  } rows[] = {
      {"[123456789012345678901234567890, -18446744073709551616]",
       "[123456789012345678901234567890, -18446744073709551616]"},
      {"[NaN, Infinity, -Infinity, 1e400, -1E999, 1e-400, -1e-400]",
       "[NaN, Infinity, -Infinity, Infinity, -Infinity, 0.0, -0.0]"},
      {R"(["\ud800", "\uDC00x", "\ud800\ud83d\ude80", "\ud83d\u0041"])",
       R"(["\ud800", "\udc00x", "\ud800\ud83d\ude80", "\ud83dA"])"},
      {R"({"\ud800": 1})", R"({"\ud800": 1})"},
  };
  // An empty result compares unequal to any text, so a declined row fails without being
  // dereferenced. The sign outlives the rounding: -1E999 becomes -Infinity and -1e-400 becomes
  // -0.0.
  for (const auto& r : rows) EXPECT_EQ(base::json::rewrite(r.text, {}), r.ascii) << r.text;
  // A half pair alone has no UTF-8 form.
  EXPECT_FALSE(base::json::rewrite(R"(["\ud800"])", {.ensure_ascii = false}));
}

TEST(JsonRewrite, LeavesToTheDocumentWayWhatItDoesNotTake) {
  // These two texts sit on either side of the nesting limit: 512 open brackets are taken, 513 are
  // not.
  std::string deep = std::string(513, '[') + std::string(513, ']');
  std::string fine = std::string(512, '[') + std::string(512, ']');
  struct Row {
    const char* name;
    std::string text;
  } rows[] = {
      {"empty", ""},
      {"unclosed", "{\"cells\": ["},
      {"trailing comma", "[1,]"},
      {"leading comma", "[,1]"},
      {"missing colon", "{\"a\" 1}"},
      {"key not text", "{1: 2}"},
      {"leading zero", "01"},
      {"bare point", "1."},
      {"bare exponent", "1e"},
      {"nan", "nan"},
      {"bare minus", "-"},
      {"minus before a word", "-Inf"},
      {"unknown escape", R"(["\x"])"},
      {"short unicode escape", R"(["\u12"])"},
      {"raw control character", "[\"a\tb\"]"},
      {"invalid UTF-8", "[\"\xFF\"]"},
      {"overlong UTF-8", "[\"\xC0\xAF\"]"},
      {"encoded surrogate", "[\"\xED\xA0\x80\"]"},
      {"byte-order mark", "\xEF\xBB\xBF{}"},
      {"text after the value", "{} x"},
      {"two values", "1 2"},
      {"truncated literal", "tru"},
      {"repeated key", R"({"a": 1, "b": 2, "a": 3})"},
      {"repeated escaped key", R"({"a": 1, "\u0061": 2})"},
      {"repeated key among many",
       R"({"k1":1,"k2":2,"k3":3,"k4":4,"k5":5,"k6":6,"k7":7,"k8":8,"k9":9,"k10":10,"k11":11,"k12":12,"k13":13,
           "k14":14,"k15":15,"k16":16,"k17":17,"k18":18,"k19":19,"k3":0})"},
      {"too deep", deep},
  };
  for (const auto& r : rows) EXPECT_FALSE(base::json::rewrite(r.text, {.indent = 2})) << r.name;
  EXPECT_TRUE(base::json::rewrite(fine, {.indent = 2}));
}

// Python's json module is what the written forms follow; where one is at hand it is the judge.
TEST(JsonRewrite, MatchesPythonsJsonDumps) {
  std::string text = "{\"cells\": [";
  // Every text becomes one element of a single array, each followed by a comma, so the numbers
  // appended next must supply the last element and close the array.
  for (const char* t : kTaken) text += std::string(t) + ",\n";
  text += "123456789012345678901234567890, -0, 1e22, 1.0e-5, 0.30000000000000004, NaN, -Infinity, 1e400, -1e-400,"
          " \"\\ud800\\ud800\\udc00\\udfff\"], \"z\": {\"\\u00e9\": 1}}";
  base::subprocess::Result r;
  try {
    r = base::subprocess::run({"python3", "-I", "-c",
                               "import json, sys; sys.stdout.write(json.dumps(json.loads(sys.stdin.read()), indent=2))"},
                              {.stdin_bytes = text, .timeout_seconds = 120});
  } catch (const std::exception&) {
    // Only a run that throws is skipped; a python3 that starts and then fails is caught by the
    // status check below.
    GTEST_SKIP() << "no python3 on PATH";
  }
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(base::json::rewrite(text, {.indent = 2}), r.out);
}

}  // namespace
