// A finished log read as it arrives gives exactly what reading the whole text gives, however
// the text is cut; a list of events longer than the hold limit goes out as it comes.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kaggle/errors.h"
#include "kaggle/finished_log.h"

namespace finished_log_test {
namespace {

using kaggle::FinishedLogText;
using kaggle::readable_log;
using kaggle::WholeLogNeeded;

struct Read {
  std::string text;
  bool whole = false;             // the text needed the whole-answer reading
  std::size_t before_finish = 0;  // bytes handed on before the end of the text
};

// Reads `log` in pieces of `step` bytes; a log the reader leaves to the whole-answer reading is
// read as that reading does.
Read read(const std::string& log, std::size_t step, std::size_t hold = kaggle::LOG_HOLD_LIMIT,
          std::optional<std::uint64_t> announced = std::nullopt) {
  Read r;
  try {
    FinishedLogText reader([&](std::string_view t) { r.text += t; }, hold);
    if (announced) reader.announced(*announced);
    for (std::size_t i = 0; i < log.size(); i += step) reader.feed(std::string_view(log).substr(i, step));
    r.before_finish = r.text.size();
    reader.finish();
  } catch (const WholeLogNeeded&) {
    EXPECT_EQ(r.text, "") << "text went out before the whole reading was asked for: " << log;
    r.whole = true;
    r.text = readable_log(log);
  }
  return r;
}

TEST(FinishedLog, ReadsEveryLogAsTheWholeTextReads) {
  struct Row {
    std::string log;
    bool whole;  // left to the whole-answer reading
  } rows[] = {
      // Read as it arrives.
      {"", false},
      {"  plain\r\nlog\n", false},
      {"[INFO] a plain log that opens with a bracket\n", false},
      {"[]", false},
      {" \r\n[ \t]\n ", false},
      {" [ 1, {\"data\": \"a\"}]", false},
      {"\f[{\"data\": \"a\"}]", false},
      {"[", false},
      {R"([{"data": "a\n"}, {"data": "b\n"}])", false},
      {R"( [ {"stream_name": "stdout", "time": 1.5e3, "data": "x\n"} ,{"data":"y"}] )", false},
      {R"([{"data": "a\n"}, {"time": 1}, {"data": null}, {"data": 0}, {"data": 5}])", false},
      {R"([{"data": true}, {"data": 1.5}, {"data": {"a": [1]}}, {"data": []}, {"data": ""}, {"data": -2}])", false},
      {R"([{"time": {"data": "inner"}, "stream": ["x", {"y": "}]"}], "data": "caf\u00e9\t\"q\" \\ \u0001 é"}])", false},
      {R"([{"d\u0061ta": "c\ud83d\ude00"}, {"database": "no", "dat": "no"}])", false},
      {R"([{"data": "a\u2028b\u0085c\n"}])", false},
      {"[{\"data\": \"bad \xff byte\"}]", false},  // costs its character alone
      // What Python's json reads, and escapes that are none: each costs what it must.
      {R"([{"data": "a", "data": "b"}, {"d\u0061ta": "c"}])", false},
      {R"([{"data": "\ud83d"}])", false},
      {R"([{"data": "A \udcff Z"}])", false},
      {"[{\"data\": \"raw\x01control\"}]", false},
      {R"([{"data": "a", "time": 1e999}])", false},
      {R"([{"time": NaN, "data": "x"}])", false},
      {R"([{"data": "a"}, {"data": NaN}, {"data": -Infinity}])", false},
      {R"([{"data": 1e999}])", false},
      {R"([{"data": "bad \x41 escape"}, {"data": "short \u12 Z"}, {"data": "\u12"}])", false},
      {"[{\"data\": \"raw \\u00\xff" "1 in one\"}]", false},
      // Left to the whole reading: a list that turns out not to be one of events.
      {R"([{"time": 1}])", true},
      {"[] x", true},
      {"[]]", true},
      {R"([{"data": "a"}, 3])", true},
      {R"([{"data": "a"}, "b"])", true},
      {R"([{"data": "a"}, {"data": "b"}] trailing)", true},
      {R"([{"data": "a"})", true},
      {R"([{"data": "a" "b"}])", true},
      {"[{\"data\": \"deep\", \"x\": " + std::string(511, '[') + std::string(511, ']') + "}]", true},
      {"[{\"data\": \"deep\", \"x\": " + std::string(510, '[') + std::string(510, ']') + "}]", false},
  };
  for (const auto& row : rows) {
    const std::string expected = readable_log(row.log);
    for (std::size_t step = 1; step <= row.log.size() + 1; ++step) {
      Read r = read(row.log, step);
      EXPECT_EQ(r.text, expected) << row.log << " in pieces of " << step;
      EXPECT_EQ(r.whole, row.whole) << row.log << " in pieces of " << step;
    }
  }
}

TEST(ReadableLog, ArraysOfEventsAreJoinedAndEverythingElsePassesThrough) {
  struct Row {
    std::string log;
    std::string text;
  } rows[] = {
      {"", ""},
      {"Epoch 1", "Epoch 1"},
      {R"([{"data": "a\n"}, {"data": "b\n"}])", "a\nb\n"},
      {R"(  [{"data": "a\n"}, {"time": 1}, {"data": null}, {"data": 0}, {"data": 5}])", "a\n5"},
      {R"([{"time": 1}])", R"([{"time": 1}])"},
      // A run that printed nothing: a list of no events, not text.
      {"[]", ""},
      {" \r\n[ \t]\n ", ""},
      {"[] x", "[] x"},
      {R"([{"data": "a"}, 3])", R"([{"data": "a"}, 3])"},
      {R"({"data": "a"})", R"({"data": "a"})"},
      {"[not json", "[not json"},
      {"  plain\n", "  plain\n"},
      {R"([{"data": true}, {"data": 1.5}, {"data": {"a": [1]}}, {"data": []}, {"data": ""}, {"data": -2}])",
       R"(True1.5{"a": [1]}-2)"},
      {R"([{"time": {"data": "inner"}, "stream": ["x", {"y": "}]"}], "data": "caf\u00e9\t\"q\" \\ \u0001 é"}])",
       "caf\u00e9\t\"q\" \\ \x01 \u00e9"},
      {R"([{"data": "a", "data": "b"}, {"d\u0061ta": "c"}])", "bc"},
      {R"([{"data": "a"}, {"data": "b"}] trailing)", R"([{"data": "a"}, {"data": "b"}] trailing)"},
      // What Python's json reads, as it reads it; a name's last value, numbers beyond a double.
      {R"([{"data": "a"}, {"data": {"k": 1e3091}}])", R"(a{"k": Infinity})"},
      {R"([{"data": "a"}, {"data": NaN}])", "anan"},
      {R"([{"data": 1e999}, {"data": -Infinity}])", "inf-inf"},
      {R"([{"time": NaN, "data": "x"}])", "x"},
      {R"([{"data": "hidden?\n", "data": "ok\n"}])", "ok\n"},
      // Half of a surrogate pair, as Python's json writes a byte it could not decode, an
      // unescaped control and an escape that is none cost their characters alone: U+FFFD each,
      // a broken escape's letter and stray bytes going with it.
      {R"([{"data": "A \udcff Z\n"}, {"data": "\ud800\ud800x"}])", "A \ufffd Z\n\ufffd\ufffdx"},
      {"[{\"data\": \"raw\x01control\"}]", "raw\x01control"},
      {R"([{"data": "\x41 \u12 Z \u00e9\u0"}, {"data": "\u12"}, {"data": "\u\n\\"}])",
       "\ufffd41 \ufffd Z \u00e9\ufffd\ufffd\ufffd\n\\"},
      {"[{\"data\": \"a\\u00\xff" "1b \\u1\xc3\xa9\"}]", "a\ufffdb \ufffd\u00e9"},
  };
  for (const auto& r : rows) EXPECT_EQ(readable_log(r.log), r.text) << r.log;
}

std::string events(int from, int to) {
  std::string out;
  for (int i = from; i <= to; ++i) out += R"({"data": "line )" + std::to_string(i) + R"(\n"}, )";
  return out;
}

TEST(FinishedLog, AListLongerThanTheHoldLimitGoesOutAsItComes) {
  const std::string log = "[" + events(1, 40) + R"({"data": {"n": 41}}])";
  for (std::size_t step : {std::size_t{1}, std::size_t{7}, std::size_t{100}}) {
    Read r = read(log, step, 64);
    EXPECT_EQ(r.text, readable_log(log)) << step;
    EXPECT_FALSE(r.whole);
    EXPECT_GT(r.before_finish, 0u) << step;
  }
  // Past the limit, text a strict reader would refuse is read leniently rather than asked for again.
  EXPECT_EQ(read("[" + events(1, 3) + R"({"data": "\ud83d."}])", 10, 16).text, "line 1\nline 2\nline 3\n\xEF\xBF\xBD.");
}

TEST(FinishedLog, AnAnswerAnnouncedLongerThanTheLimitGoesOutFromItsStart) {
  const std::string log = R"([{"data": "a\n"}, {"data": "\ud83d."}])";
  Read r = read(log, 5, 64, 65);
  EXPECT_EQ(r.text, "a\n\xEF\xBF\xBD.");
  EXPECT_FALSE(r.whole);
  EXPECT_GT(r.before_finish, 0u);
  // An answer the limit holds is read as any other.
  EXPECT_EQ(read(R"([{"data": "a\n"}])", 5, 64, 64).before_finish, 0u);
}

TEST(FinishedLog, PastTheHoldLimitABrokenListEndsAfterTheTextBeforeIt) {
  // A list with no text at all is read whole, as one that fits the limit is.
  EXPECT_TRUE(read(R"([{"time": 1}, {"time": 2}, {"time": 3}, {"time": 4}])", 5, 16).whole);
  EXPECT_EQ(read(R"([{"time": 1}, {"time": 2}, {"time": 3}, {"data": "a"}])", 5, 16).text, "a");
  struct Row {
    std::string end;
    std::string last_text;
  } rows[] = {{"3]", ""}, {R"({"data": "x"})", "x"}, {R"({"data": "x"}] x)", "x"}};
  for (const auto& row : rows) {
    std::string out;
    FinishedLogText reader([&](std::string_view t) { out += t; }, 64);
    try {
      reader.feed("[" + events(1, 3));
      reader.feed(row.end);
      reader.finish();
      ADD_FAILURE() << "accepted: " << row.end;
    } catch (const kaggle::ProtocolError& e) {
      EXPECT_NE(std::string(e.what()).find("not a list of events"), std::string::npos) << e.what();
    }
    EXPECT_EQ(out, "line 1\nline 2\nline 3\n" + row.last_text) << row.end;
  }
}

}  // namespace
}  // namespace finished_log_test
