// The members of an answer a call reads, taken in pieces: those named are kept however the
// bytes are split, the rest is passed over whatever its length, and what is kept stays bounded.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kaggle/answer_members.h"

namespace answer_members_test {
namespace {

using base::Json;

constexpr std::string_view NAMES[] = {"ref", "totalBytes", "metadata"};

// Feeds `answer` cut into pieces of `step` bytes.
std::optional<Json> read(std::string_view answer, std::size_t step, std::size_t limit = 1 << 20) {
  kaggle::AnswerMembers reader(NAMES, limit);
  for (std::size_t i = 0; i < answer.size(); i += step) reader.feed(answer.substr(i, step));
  return reader.finish();
}

TEST(AnswerMembers, KeepsTheNamedMembersHoweverTheBytesAreSplit) {
  struct Row {
    std::string answer;
    std::optional<Json> kept;
  };
  const std::vector<Row> rows = {
      // A member of the same name further in is another's: only the answer's own are kept.
      {R"({"ref":"a/b","files":[{"ref":"a/b/x.csv","totalBytes":1}],"versions":{"ref":"v"},"title":"T"})",
       Json{{"ref", "a/b"}}},
      {R"({"files":[{"name":"}],\"ref\":"}],"total_bytes":"12","ref":"a\u002fb"})", Json{{"total_bytes", "12"}, {"ref", "a/b"}}},
      {R"j({"metadata":{"currentVersionNumber":3,"x":[1,{"y":"]"}]},"blob":{"source":"print(\"ref\")"}})j",
       Json{{"metadata", {{"currentVersionNumber", 3}, {"x", Json::array({1, {{"y", "]"}}})}}}}},
      {R"({"ref":"first","ref":"last"})", Json{{"ref", "last"}}},
      {R"({"re\u0066":1,"refs":2,"re":3,"totalBytesX":4})", Json{{"ref", 1}}},
      {" { \"ref\" : null , \"x\" : NaN } \n", Json{{"ref", nullptr}}},
      {R"({"description":"\ud83dx \q","ref":"r"})", Json{{"ref", "r"}}},  // what is passed over may be odd
      {"{}", Json::object()},
      {R"([{"ref":"a"}])", Json()},  // another value keeps nothing
      {R"("ref")", Json()},
      {"12", Json()},
      {" \n", std::nullopt},
  };
  for (const auto& row : rows) {
    for (std::size_t step = 1; step <= row.answer.size() + 1; ++step) {
      EXPECT_EQ(read(row.answer, step), row.kept) << row.answer << " in pieces of " << step;
    }
  }
}

// Only what is kept is bounded: a member passed over, or a name, may be any length; the nesting
// of either is bounded as a strict reader's is.
TEST(AnswerMembers, BoundsWhatIsKeptNotWhatIsRead) {
  const std::string big(1 << 16, 'x');
  const std::string files = R"({"files":[")" + big + R"(",{"d":")" + big + R"("}],")" + big + R"(":1,"ref":"r"})";
  EXPECT_EQ(read(files, 4096, 64), (Json{{"ref", "r"}}));
  EXPECT_THROW(read(R"({"ref":")" + big + R"("})", 4096, 64), kaggle::KeptTooLong);
  EXPECT_THROW(read(R"({"metadata":[)" + std::string(100, '[') + std::string(100, ']') + "]}", 7, 64),
               kaggle::KeptTooLong);

  const auto nested = [](int depth) { return R"({"files":)" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}"; };
  EXPECT_EQ(read(nested(base::json::MAX_DEPTH), 4096), Json::object());
  EXPECT_THROW(read(nested(base::json::MAX_DEPTH + 1), 4096), kaggle::json_scan::Malformed);
  EXPECT_THROW(read("{\"files\":" + std::string(1 << 20, '['), 4096), kaggle::json_scan::Malformed);
}

TEST(AnswerMembers, RefusesWhatIsNotJson) {
  const std::vector<std::string> broken = {
      R"({"ref":"unended)", R"({"files":[1,}})", R"({"ref":"a"} x)", R"({ref:"a"})", R"({"files":]})",
      R"({"files":[{"x":1})", "{\"ref\":\"a\xff\"}",  // a text kept that is not UTF-8
  };
  for (const auto& answer : broken) {
    for (std::size_t step : {std::size_t{1}, answer.size()}) {
      EXPECT_THROW(read(answer, step), kaggle::json_scan::Malformed) << answer << " in pieces of " << step;
    }
  }
}

}  // namespace
}  // namespace answer_members_test
