// The answer carrying a finished log, read in pieces: the log's text comes out decoded however
// the bytes are split, the other members are read whole, and a broken answer is refused.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "kaggle/answer_log.h"
#include "kaggle/errors.h"

namespace answer_log_test {
namespace {

using base::Json;

struct Read {
  std::string log;
  Json others;
};

// Feeds `answer` cut into pieces of `step` bytes (every cut point is tried by the callers).
Read read(const std::string& answer, std::size_t step, std::size_t limit = 1 << 20) {
  Read r;
  kaggle::LogAnswerScanner scanner("log", [&](std::string_view t) { r.log += t; }, limit);
  for (std::size_t i = 0; i < answer.size(); i += step) scanner.feed(std::string_view(answer).substr(i, step));
  r.others = scanner.finish();
  return r;
}

TEST(LogAnswer, DecodesTheLogHoweverTheBytesAreSplit) {
  struct Row {
    std::string answer;
    std::string log;
    Json others;
  };
  const std::vector<Row> rows = {
      {R"({"log":"plain"})", "plain", Json::object()},
      {R"({"log":"a\nb\t\"q\"\\ \/"})", "a\nb\t\"q\"\\ /", Json::object()},
      {R"({"log":"\u00e9\u20AC"})", "\xC3\xA9\xE2\x82\xAC", Json::object()},
      {R"({"log":"\ud83d\ude00!"})", "\xF0\x9F\x98\x80!", Json::object()},           // a surrogate pair
      {R"({"log":"\ud83dx\ude00"})", "\xEF\xBF\xBDx\xEF\xBF\xBD", Json::object()},  // halves apart
      {R"({"log":"\ud83d\n"})", "\xEF\xBF\xBD\n", Json::object()},
      // An escape that is none costs its character alone, in the log or beside it.
      {R"({"log":"\q \u12G4 \u\"","nextPageToken":"t\x"})", "\xEF\xBF\xBD \xEF\xBF\xBDG4 \xEF\xBF\xBD\"", Json{{"nextPageToken", "t\xEF\xBF\xBD"}}},
      {R"({"files":[{"fileName":"a\u12.txt"},{"fileName":"b.txt"}],"time":Infinity})", "",
       Json{{"files", Json::array({Json{{"fileName", "a\xEF\xBF\xBD.txt"}}, Json{{"fileName", "b.txt"}}})},
            {"time", std::numeric_limits<double>::infinity()}}},
      {R"({"log":"[{\"data\":\"x\\n\"}]"})", R"([{"data":"x\n"}])", Json::object()},
      {R"({"files":[{"name":"a,}b","size":3}],"log":"L","nextPageToken":"t"})", "L",
       Json{{"files", Json::array({Json{{"name", "a,}b"}, {"size", 3}}})}, {"nextPageToken", "t"}}},
      {" { \"log\" : \"L\" , \"files\" : [ ] } \n", "L", Json{{"files", Json::array()}}},
      {R"({"files":{"x":[1,{"y":"]"}]},"log":null})", "", Json{{"files", {{"x", Json::array({1, {{"y", "]"}}})}}}, {"log", nullptr}}},
      {R"({"lo\u0067":"escaped name"})", "escaped name", Json::object()},
      {"{}", "", Json::object()},
      {"", "", Json::object()},
  };
  for (const auto& row : rows) {
    for (std::size_t step = 1; step <= row.answer.size() + 1; ++step) {
      Read r = read(row.answer, step);
      EXPECT_EQ(r.log, row.log) << row.answer << " in pieces of " << step;
      EXPECT_EQ(r.others, row.others) << row.answer << " in pieces of " << step;
    }
  }
}

TEST(LogAnswer, LongPlainRunsKeepEveryByteThatIsNotPlain) {
  // Plain text is copied eight bytes at a time: a byte that needs a look of its own must stop
  // that wherever it stands in the eight.
  const std::vector<std::pair<std::string, std::string>> specials = {
      {"\\\"", "\""}, {"\\\\", "\\"}, {"\\n", "\n"}, {"\x01", "\x01"}, {"\x1f", "\x1f"},
      {" ", " "},     {"\x7f", "\x7f"}, {"\xc3\xa9", "\xc3\xa9"}, {"\\u00e9", "\xc3\xa9"}};
  for (const auto& [raw, decoded] : specials) {
    for (std::size_t at = 0; at <= 17; ++at) {
      const std::string answer = R"({"log":")" + std::string(at, 'a') + raw + std::string(17 - at, 'b') + R"("})";
      EXPECT_EQ(read(answer, answer.size()).log, std::string(at, 'a') + decoded + std::string(17 - at, 'b'))
          << raw << " at " << at;
    }
  }
}

TEST(LogAnswer, RefusesABrokenAnswerClearly) {
  const std::vector<std::string> broken = {
      "[1]",                      // not an object
      R"({"log":"unended)",       // ends inside the log
      R"({"log":"a"  "b"})",      // no comma
      R"({"files":[1,}})",        // a member that is not JSON
      R"({"files":1,})",          // a trailing comma
      R"({"log":"a"} x)",         // text after the answer
      R"({log:"a"})",             // an unquoted name
      R"({"files":]})",           // an unmatched bracket
      "{\"log\":\"L\",\"nextPageToken\":\"t\x90\"}",  // a member beside the log that is not UTF-8
      "{\"log\":\"L\",\"fil\xaf\x9e\":1}",             // and a name
      "{\"files\":" + std::string(512, '[') + std::string(512, ']') + "}",  // nested deeper than JSON is read
  };
  for (const auto& answer : broken) {
    for (std::size_t step : {std::size_t{1}, answer.size()}) {
      try {
        read(answer, step);
        ADD_FAILURE() << "accepted: " << answer;
      } catch (const kaggle::ProtocolError& e) {
        EXPECT_NE(std::string(e.what()).find("log answer"), std::string::npos) << e.what();
      }
    }
  }
}

TEST(LogAnswer, BoundsTheOtherMembersButNotTheLog) {
  std::string big(1 << 16, 'x');
  EXPECT_EQ(read(R"({"log":")" + big + R"(","n":1})", 4096, 64).log, big);
  EXPECT_THROW(read(R"({"log":"a","files":")" + big + R"("})", 4096, 64), kaggle::ProtocolError);
}

}  // namespace
}  // namespace answer_log_test
