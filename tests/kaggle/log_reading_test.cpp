// Reading a kernel's log from the wire with bounded memory: one line is capped, keeping its
// start and a cut mark, and a finished log is handed out event by event as it arrives.
#include <gtest/gtest.h>

#include "kaggle/log_text.h"
#include "kaggle/sse.h"
#include "kaggle/whole_log.h"

namespace {

using base::Json;
using kaggle::MAX_LINE_BYTES;

std::string mark(std::size_t dropped) { return "… [line cut: " + std::to_string(dropped) + " bytes dropped]"; }

std::vector<Json> events_of(const std::vector<std::string>& chunks) {
  kaggle::WholeLogReader reader;
  std::vector<Json> out;
  for (const auto& chunk : chunks) {
    reader.feed(chunk);
    while (auto e = reader.next()) out.push_back(*e);
  }
  reader.finish();
  while (auto e = reader.next()) out.push_back(*e);
  return out;
}

TEST(LogLines, ALongLineKeepsItsStartAndACutMark) {
  kaggle::SseParser sse;
  std::string long_line = "data: " + std::string(3 * MAX_LINE_BYTES, 'a');
  sse.feed(long_line + "\ndata: next\n");
  auto first = sse.next();
  ASSERT_TRUE(first);
  EXPECT_TRUE(*first == std::string(MAX_LINE_BYTES - 6, 'a') + mark(2 * MAX_LINE_BYTES + 6));
  EXPECT_EQ(sse.next(), "next");  // the line after it is whole

  // The cut never splits a character.
  struct Row {
    std::string tail;  // the last bytes that fit
    std::string kept;
  } rows[] = {
      {"\xc3\xa9", "\xc3\xa9"},          // a whole two-byte character stays
      {"x\xc3", "x"},                    // its lead byte alone goes
      {"\xe2\x82", ""},                  // two bytes of three go
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
  };
  for (const auto& r : rows) {
    kaggle::CappedText text;
    std::string fill(MAX_LINE_BYTES - r.tail.size(), 'b');
    for (char c : fill + r.tail + "zz") text.add(c);
    EXPECT_TRUE(text.take() == fill + r.kept + mark(2 + r.tail.size() - r.kept.size())) << r.kept.size();
    EXPECT_TRUE(text.empty());
  }
}

TEST(WholeLog, EventsComeOutAsTheyArrive) {
  kaggle::WholeLogReader reader;
  reader.feed(R"(  [{"data": "a], \"quoted\" {\n"},)");
  EXPECT_EQ(reader.next(), (Json{{"data", "a], \"quoted\" {\n"}}));
  EXPECT_EQ(reader.next(), std::nullopt);
  reader.feed(R"( {"data": "b\n", "extra": [1, {"x": 2}]} ])");
  EXPECT_EQ(reader.next(), (Json{{"data", "b\n"}, {"extra", Json::array({1, {{"x", 2}}})}}));
}

TEST(WholeLog, FormsAndOddInput) {
  std::string huge(2 * MAX_LINE_BYTES, 'h');
  struct Row {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<Json> want;
  } rows[] = {
      {"array cut anywhere", {"[", "{\"da", "ta\":\"a\\n\"}", ",{\"data\":\"b\"}", "]"},
       {{{"data", "a\n"}}, {{"data", "b"}}}},
      {"empty array", {" [ ] "}, {}},
      {"empty array in pieces", {"\r\n[", "\t", "]", "\n"}, {}},
      {"empty log", {""}, {}},
      {"plain text", {"one\r\ntw", "o\rthree"}, {{{"data", "one\n"}}, {{"data", "two\n"}}, {{"data", "three"}}}},
      {"plain text that opens with a bracket", {"[stage 1] load\n"}, {{{"data", "[stage 1] load\n"}}}},
      {"an element that is not JSON", {"[{\"data\": 1}, nope]"}, {{{"data", 1}}, {{"data", "nope"}}}},
      {"text after the array", {"[{\"a\": 1}] trailing"}, {{{"a", 1}}}},
      {"a huge element", {"[{\"data\": \"" + huge + "\"}]"},
       {{{"data", "{\"data\": \"" + std::string(MAX_LINE_BYTES - 10, 'h') + mark(MAX_LINE_BYTES + 12)}}}},
      {"a huge plain line", {huge + "\nnext\n"},
       {{{"data", std::string(MAX_LINE_BYTES, 'h') + mark(MAX_LINE_BYTES) + "\n"}}, {{"data", "next\n"}}}},
  };
  // Compared whole, never printed: some rows are megabytes long.
  for (const auto& r : rows) EXPECT_TRUE(events_of(r.chunks) == r.want) << r.name;
}

}  // namespace
