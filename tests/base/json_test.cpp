/*
 * Pins the exact text base::json writes and the errors it raises on reading. The dump tests build
 * their values in code, so they do not lean on the parser; the parse tests start from text and
 * look at the value or the exception, including the message and the position in it. A table of
 * known mistakes is backed by thousands of randomly mangled documents, and the last tests cover
 * reading on behalf of a file, where the path joins the message and the file's type and size
 * matter.
 */
#include "base/json.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <random>
#include <regex>

#include "base/error.h"
#include "base/text.h"
#include "support/temp_dir.h"

namespace {

using base::Json;

// Keys come out in the order they were inserted, not sorted, 2.0 keeps its fraction, and empty
// containers stay on one line even in the indented form.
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

// A byte that is not UTF-8 must not make the writer throw: 0xff becomes U+FFFD and the text around
// it survives.
TEST(JsonDump, EscapesControlsAndReplacesInvalidUtf8) {
  Json j = std::string("a\x01\x7f\"\\\b\f\r") + "\xff" + "z";
  EXPECT_EQ(base::json::compact(j), "\"a\\u0001\\u007f\\\"\\\\\\b\\f\\r\\ufffdz\"");
}

TEST(JsonDump, NonAsciiKeptWhenAsked) {
  Json j = Json::object({{"k", "é"}});
  EXPECT_EQ(base::json::dump(j, {.indent = 1, .ensure_ascii = false}), "{\n \"k\": \"é\"\n}");
}

// Each kind of character as Python's json.dumps writes it, ASCII only and not: C1 controls and
// every other character beyond ASCII as \u escapes (a pair above U+FFFF), each byte that is no
// UTF-8 as U+FFFD, and runs of plain text between them as they are.
TEST(JsonDump, EachCharacterIsWrittenAsPythonWritesIt) {
  const std::string replaced = "\xef\xbf\xbd";
  // U+0080 to U+00FF in a row, C1 controls and Latin-1 letters.
  std::string latin, latin_ascii;
  for (unsigned cp = 0x80; cp <= 0xFF; ++cp) {
    // Two-byte UTF-8: the top bits go into the lead byte and the low six into the continuation
    // byte. For 0xE9 that is 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
    latin += {static_cast<char>(0xC0 | cp >> 6), static_cast<char>(0x80 | (cp & 0x3F))};
    latin_ascii += "\\u00" + std::string{"0123456789abcdef"[cp >> 4], "0123456789abcdef"[cp & 15]};
  }
  // Replacement goes byte by byte: the cut sequence E2 82 gives two U+FFFD and the encoded
  // surrogate ED A0 80 gives three. DEL is escaped only in the ASCII form. Literals are split
  // after some \x escapes because a following hex digit, such as the A after \xc2, would be read
  // as part of the escape, and the text with a NUL needs its length given.
  struct Row {
    std::string text, ascii, kept;
  } rows[] = {
      {latin, latin_ascii, latin},
      {"caf\xc3\xa9 \xc2" "A\xc3\xbf\xc2", "caf\\u00e9 \\ufffdA\\u00ff\\ufffd", "caf\xc3\xa9 " + replaced + "A\xc3\xbf" + replaced},
      {"a\xc2\x80\xc2\x85 b\xc2\x9b" "1m\xc2\x9f", "a\\u0080\\u0085 b\\u009b1m\\u009f", "a\xc2\x80\xc2\x85 b\xc2\x9b" "1m\xc2\x9f"},
      {"\x1b]0;t\a\n\t\x7f", "\\u001b]0;t\\u0007\\n\\t\\u007f", "\\u001b]0;t\\u0007\\n\\t\x7f"},
      {std::string("a\0\"\\b", 5), "a\\u0000\\\"\\\\b", "a\\u0000\\\"\\\\b"},
      {"\xef\xbf\xbf\xf0\x90\x80\x80\xf4\x8f\xbf\xbf", "\\uffff\\ud800\\udc00\\udbff\\udfff", "\xef\xbf\xbf\xf0\x90\x80\x80\xf4\x8f\xbf\xbf"},
      {"x\xe2\x82", "x\\ufffd\\ufffd", "x" + replaced + replaced},
      {"\xed\xa0\x80y\xc0\xaf", "\\ufffd\\ufffd\\ufffdy\\ufffd\\ufffd", replaced + replaced + replaced + "y" + replaced + replaced},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::PrintToString(r.text));
    EXPECT_EQ(base::json::compact(Json(r.text)), "\"" + r.ascii + "\"");
    EXPECT_EQ(base::json::dump(Json(r.text), {.ensure_ascii = false}), "\"" + r.kept + "\"");
    // Long enough that the escapes written in a row fill the writer's buffer many times over.
    std::string text, ascii, kept;
    // Repeating works only while the end of a row does not join its own start into a valid
    // sequence: a row that ends in a lone \xc2 must not begin with a continuation byte.
    for (int k = 0; k < 100; ++k) {
      text += r.text;
      ascii += r.ascii;
      kept += r.kept;
    }
    EXPECT_EQ(base::json::compact(Json(text)), "\"" + ascii + "\"");
    EXPECT_EQ(base::json::dump(Json(text), {.ensure_ascii = false}), "\"" + kept + "\"");
  }
}

TEST(JsonParse, StrictReading) {
  EXPECT_THROW(base::json::parse("\xEF\xBB\xBF{}"), base::JsonDecodeError);
  EXPECT_THROW(base::json::parse(""), base::JsonDecodeError);
  EXPECT_THROW(base::json::parse("{\"a\": "), base::JsonDecodeError);
  // 0xC3 calls for a continuation byte and 0x28 is a plain parenthesis, so this is a decoding
  // error, of another type than bad JSON.
  EXPECT_THROW(base::json::parse("{\"a\": \"\xC3\x28\"}"), base::UnicodeDecodeError);
  // For a repeated key the last value wins but the first position is kept, hence b before a.
  auto j = base::json::parse(R"({"b": 1, "a": 2, "b": 3})");
  EXPECT_EQ(base::json::compact(j), R"({"b": 3, "a": 2})");
}

TEST(JsonParse, DeepNestingIsRefusedBeforeAnythingWalksIt) {
  // Alternates objects and arrays so that both kinds count towards the depth: a depth of 3 gives
  // {"a": [{"a": 1}]}.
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
  // The document is already at the limit, so counting even one bracket of the string, say by
  // ending it at the escaped quote, would get it refused.
  EXPECT_NO_THROW(base::json::parse(nested(base::json::MAX_DEPTH, brackets)));
}

// A damaged file is mended by a person: the message says what was expected, and the line,
// column and character where, in the words of Python's json module; never the parser's code.
TEST(JsonParse, ARefusalSaysWhatWasExpectedAndWhere) {
  struct Row {
    const char* text;
    const char* message;
  } rows[] = {
      {"{\n \"cells\": [\n  {\"a\": 1\n   \"b\": 2}\n ]\n}", "Expecting ',' delimiter: line 4 column 4 (char 27)"},
      {"[1, 2 3]", "Expecting ',' delimiter: line 1 column 7 (char 6)"},
      {"{\"a\" 1}", "Expecting ':' delimiter: line 1 column 6 (char 5)"},
      {"{\"a\": 1,}", "Expecting property name enclosed in double quotes: line 1 column 9 (char 8)"},
      {"{'a': 1}", "Expecting property name enclosed in double quotes: line 1 column 2 (char 1)"},
      {"[1,]", "Expecting value: line 1 column 4 (char 3)"},
      {"", "Expecting value: line 1 column 1 (char 0)"},
      {"\n\n  ", "Expecting value: line 3 column 3 (char 4)"},
      {"{\"a\": tru}", "Expecting value: line 1 column 7 (char 6)"},
      {"{\"a\": NaN}", "Expecting value: line 1 column 7 (char 6)"},
      {"{} {}", "Extra data: line 1 column 4 (char 3)"},
      {"{\"a\": \"b}", "Unterminated string starting at: line 1 column 7 (char 6)"},
      {"[\"a\tb\"]", "Invalid control character at: line 1 column 4 (char 3)"},
      {"[\"a\\qb\"]", "Invalid \\escape: line 1 column 4 (char 3)"},
      {"[\"\\u12\"]", "Invalid \\uXXXX escape: line 1 column 3 (char 2)"},
      {"[\"\\ud800\"]", "Unpaired surrogate in \\uXXXX escape: line 1 column 3 (char 2)"},
      {"[1, 7e999]", "Number out of range: line 1 column 5 (char 4)"},
      // Columns and characters count characters, not bytes.
      {"{\"\xC3\xA9t\xC3\xA9\": 1 \"x\": 2}", "Expecting ',' delimiter: line 1 column 11 (char 10)"},
      {"\xEF\xBB\xBF{}", "Unexpected UTF-8 BOM (decode using utf-8-sig): line 1 column 1 (char 0)"},
  };
  for (const auto& r : rows) {
    try {
      base::json::parse(r.text);
      // Records the failure without leaving the test, so the remaining rows still run.
      ADD_FAILURE() << "parsed: " << r.text;
    } catch (const base::JsonDecodeError& e) {
      EXPECT_EQ(std::string(e.what()), r.message) << r.text;
    }
  }
}

// Whatever the parser refuses, the message is located; a text the two readings judged
// differently would fall back to the parser's own words.
TEST(JsonParse, EveryRefusalOfAMangledDocumentIsLocated) {
  const std::string seed =
      "{\"cells\": [{\"cell_type\": \"code\", \"source\": [\"x = 1\\n\", \"\\u00e9\\ud83d\\ude00\"],"
      " \"execution_count\": null, \"outputs\": []}], \"n\": [0, -1.5e3, true, false, {}]}";
  const std::string alphabet = "{}[]:,\"\\u0123456789abcdefEe.+- \n\tnultrfsd8";
  const std::regex located(".*: line [0-9]+ column [0-9]+ \\(char [0-9]+\\)");
  // With a fixed seed the generator yields the same documents on each run, so a failure can be
  // repeated.
  std::mt19937 rng(7);
  int refused = 0;
  for (int n = 0; n < 20000; ++n) {
    std::string text = seed;
    for (int edits = 1 + static_cast<int>(rng() % 3); edits > 0; --edits) {
      // At most three characters are ever erased from a much longer seed, so the text is never
      // empty and the modulo never divides by zero.
      std::size_t at = rng() % text.size();
      char c = alphabet[rng() % alphabet.size()];
      switch (rng() % 3) {
        case 0: text.erase(at, 1); break;
        case 1: text.insert(at, 1, c); break;
        default: text[at] = c; break;
      }
    }
    if (!base::text::valid_utf8(text)) continue;
    try {
      base::json::parse(text);
    } catch (const base::JsonDecodeError& e) {
      ++refused;
      ASSERT_TRUE(std::regex_match(std::string(e.what()), located)) << e.what() << "\n" << text;
    }
  }
  // Guards the loop itself: if most edits left valid JSON, the location check above would pass
  // while testing little.
  EXPECT_GT(refused, 10000);
}

TEST(JsonDocument, EveryDecodeFailureNamesTheFile) {
  const std::filesystem::path source = "/p/train.ipynb";
  try {
    base::json::parse_document("[1 2]", source);
    ADD_FAILURE();
  } catch (const base::JsonDecodeError& e) {
    // what() carries the path for the user, while reason() stays the bare message without it.
    EXPECT_EQ(std::string(e.what()), "Expecting ',' delimiter: line 1 column 4 (char 3) in /p/train.ipynb");
    EXPECT_EQ(e.reason(), "Expecting ',' delimiter: line 1 column 4 (char 3)");
    EXPECT_EQ(base::kind_of(e), "JSONDecodeError");
  }
  try {
    base::json::parse_document("[\"\xFF\"]", source);
    ADD_FAILURE();
  } catch (const base::UnicodeDecodeError& e) {
    // The position is a byte offset from 0: the bracket and the quote come before the bad byte.
    EXPECT_EQ(std::string(e.what()), "'utf-8' codec can't decode byte 0xff in position 2 in /p/train.ipynb");
  }
}

TEST(JsonDocument, ReadsOnlyARegularFileWithinItsLimit) {
  testing_support::TempDir dir;
  dir.write("meta.json", R"({"id": "me/x"})");
  std::filesystem::create_symlink(dir / "meta.json", dir / "linked.json");
  ::mkfifo((dir / "fifo.json").c_str(), 0600);
  // A link is followed, so it is the target that has to be a regular file.
  EXPECT_EQ(base::json::read_document(dir / "linked.json")["id"], "me/x");
  EXPECT_THROW(base::json::read_document(dir / "fifo.json"), base::OsError);  // refused, not waited on
  // The file holds 14 bytes, over the limit of 8 passed here.
  EXPECT_THROW(base::json::read_document(dir / "meta.json", 8), base::OsError);
}

TEST(JsonParse, KindsAreStable) {
  try {
    base::json::parse("[");
    FAIL();
  } catch (const std::exception& e) {
    // kind_of() is handed a plain std::exception reference and still has to name the specific
    // kind.
    EXPECT_EQ(base::kind_of(e), "JSONDecodeError");
  }
}

}  // namespace
