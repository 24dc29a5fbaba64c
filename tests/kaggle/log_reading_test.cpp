// Reading a kernel's log from the wire with bounded memory: one line is capped, keeping its
// start and a cut mark, and a finished log is handed out event by event as it arrives.
#include <gtest/gtest.h>

#include "kaggle/log_text.h"
#include "kaggle/sse.h"
#include "kaggle/whole_log.h"

namespace {

using kaggle::LogEvent;
using kaggle::MAX_LINE_BYTES;

// The count is in bytes, not characters. Tests compare the mark exactly, so its wording has to
// match what the readers append.
std::string mark(std::size_t dropped) { return "… [line cut: " + std::to_string(dropped) + " bytes dropped]"; }

// Leaves the other fields at their defaults, as for an event that names no stream or time.
LogEvent text_event(std::string text) { return {.text = std::move(text)}; }

// Takes out whatever is ready after each chunk, then once more after finish: a last line with no
// newline, such as "three" in the plain text row below, is known to be complete only when the log
// ends.
std::vector<LogEvent> events_of(const std::vector<std::string>& chunks) {
  kaggle::WholeLogReader reader;
  std::vector<LogEvent> out;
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
  // The cap counts the field name too. The line is 6 + 3 * MAX_LINE_BYTES bytes; of the
  // MAX_LINE_BYTES kept, 6 are "data: ", which leaves MAX_LINE_BYTES - 6 letters of text and 2 *
  // MAX_LINE_BYTES + 6 bytes dropped.
  std::string long_line = "data: " + std::string(3 * MAX_LINE_BYTES, 'a');
  sse.feed(long_line + "\ndata: next\n");
  auto first = sse.next();
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->text == std::string(MAX_LINE_BYTES - 6, 'a'));
  // Here the loss is reported as a number beside the text, while CappedText below writes it into
  // the text as a mark.
  EXPECT_EQ(first->dropped, 2 * MAX_LINE_BYTES + 6);
  auto next = sse.next();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->text, "next");  // the line after it is whole
  EXPECT_EQ(next->dropped, 0u);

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
    // Sized so that the tail ends exactly at the cap and both z's fall past it. For "x\xc3" the x
    // stays and the lead byte goes with them, so the mark says 2 + 2 - 1 = 3 bytes.
    std::string fill(MAX_LINE_BYTES - r.tail.size(), 'b');
    for (char c : fill + r.tail + "zz") text.add(c);
    EXPECT_TRUE(text.take() == fill + r.kept + mark(2 + r.tail.size() - r.kept.size())) << r.kept.size();
    // Taking the text also resets it, so one object can gather line after line.
    EXPECT_TRUE(text.empty());
  }
}

// Three outcomes are kept apart: input that doesn't parse gives no event, valid JSON that isn't an
// object gives one flagged malformed, and an object gives an event even when it holds none of the
// known fields. Keys match exactly, case included, and the last of a repeated key wins. Data that
// isn't a string is turned into text, so 1 becomes "1" and false becomes "False".
TEST(LogEvent, ReadByItsFieldsWhateverTheyHold) {
  struct Row {
    const char* name;
    std::string json;
    std::optional<LogEvent> want;
  } rows[] = {
      {"a whole event", R"({"stream_name": "stderr", "time": 12.89, "data": "Epoch 1/10\n"})",
       LogEvent{.stream_name = "stderr", .time = 12.89, .text = "Epoch 1/10\n"}},
      {"the other spelling, time as text", R"({"streamName": "stdout", "time": "3.5", "data": ""})",
       LogEvent{.stream_name = "stdout", .time = 3.5, .text = ""}},
      {"no text", R"({"time": 2})", LogEvent{.time = 2}},
      {"null text", R"({"data": null})", LogEvent{}},
      {"another name", R"({"Data": "x", "database": "y"})", LogEvent{}},
      {"a number", R"({"data": 1})", text_event("1")},
      {"false", R"({"data": false})", text_event("False")},
      {"an object", R"({"data": {"a": [1]}})", text_event(R"({"a": [1]})")},
      {"named twice", R"({"data": "a", "data": "b"})", text_event("b")},
      {"an array", "[1]", LogEvent{.malformed = true}},
      {"a string", R"("text")", LogEvent{.malformed = true}},
      {"null", "null", LogEvent{.malformed = true}},
      {"not JSON", "not json", std::nullopt},
      {"not UTF-8: the byte costs its character", "{\"data\": \"caf\xe9\"}", LogEvent{.text = "caf\ufffd"}},
      // What Python's json reads, and escapes that are none: each costs what it must.
      {"NaN", R"({"data": NaN})", text_event("nan")},
      {"half of a surrogate pair", R"({"data": "A \udcff Z"})", text_event("A \ufffd Z")},
      {"an unescaped control", "{\"data\": \"a\x01b\"}", text_event("a\x01b")},
      {"an escape that is none", R"({"data": "\x41 \u12 Z"})", text_event("\ufffd41 \ufffd Z")},
      {"a byte that is no UTF-8 inside an escape", "{\"data\": \"a\\u00\xff" "1b\"}", text_event("a\ufffdb")},
  };
  for (const auto& r : rows) EXPECT_EQ(kaggle::read_log_event(r.json), r.want) << r.name;
}

TEST(WholeLog, EventsComeOutAsTheyArrive) {
  kaggle::WholeLogReader reader;
  // The bracket, brace and escaped quotes inside the string must not be taken for structure, or
  // the element would end early. It is complete before the array closes, so it can be handed out
  // at once.
  reader.feed(R"(  [{"data": "a], \"quoted\" {\n"},)");
  EXPECT_EQ(reader.next(), text_event("a], \"quoted\" {\n"));
  // No event here means only that more input is needed; the reader goes on with the next feed.
  EXPECT_EQ(reader.next(), std::nullopt);
  reader.feed(R"( {"data": "b\n", "extra": [1, {"x": 2}]} ])");
  EXPECT_EQ(reader.next(), text_event("b\n"));
}

TEST(WholeLog, FormsAndOddInput) {
  // In the huge rows the cap applies to the element's raw JSON, not to its text. {"data": " takes
  // 10 bytes, so MAX_LINE_BYTES - 10 letters are kept, and the closing two bytes add to the 10 to
  // make MAX_LINE_BYTES + 12 dropped. In the escaped row 26 bytes come before the letters, escapes
  // counted as written. A huge plain line has no such overhead, and its newline is put back after
  // the mark.
  std::string huge(2 * MAX_LINE_BYTES, 'h');
  struct Row {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<LogEvent> want;
  } rows[] = {
      {"array cut anywhere", {"[", "{\"da", "ta\":\"a\\n\"}", ",{\"data\":\"b\"}", "]"},
       {text_event("a\n"), text_event("b")}},
      {"empty array", {" [ ] "}, {}},
      {"empty array in pieces", {"\r\n[", "\t", "]", "\n"}, {}},
      {"empty log", {""}, {}},
      {"plain text", {"one\r\ntw", "o\rthree"}, {text_event("one\n"), text_event("two\n"), text_event("three")}},
      {"plain text that opens with a bracket", {"[stage 1] load\n"}, {text_event("[stage 1] load\n")}},
      {"an element that is not JSON", {"[{\"data\": 1}, nope]"}, {text_event("1"), text_event("nope")}},
      {"text after the array", {"[{\"a\": 1}] trailing"}, {LogEvent{}}},
      {"an element that is not UTF-8", {"[{\"data\": \"caf\xe9\"}]"}, {text_event("caf\ufffd")}},
      // Its text as far as it came, never its JSON.
      {"a huge element", {"[{\"data\": \"" + huge + "\"}]"},
       {text_event(std::string(MAX_LINE_BYTES - 10, 'h') + mark(MAX_LINE_BYTES + 12))}},
      {"a huge element whose text is escaped", {"[{\"t\": 1, \"data\": \"\\u00e9\\n" + huge + "\"}]"},
       {text_event("\u00e9\n" + std::string(MAX_LINE_BYTES - 26, 'h') + mark(MAX_LINE_BYTES + 28))}},
      {"a huge element whose data is no text", {"[{\"data\": [\"" + huge + "\"]}]"},
       {text_event(mark(MAX_LINE_BYTES + 14))}},
      {"a huge plain line", {huge + "\nnext\n"},
       {text_event(std::string(MAX_LINE_BYTES, 'h') + mark(MAX_LINE_BYTES) + "\n"), text_event("next\n")}},
  };
  // Compared whole, never printed: some rows are megabytes long.
  for (const auto& r : rows) EXPECT_TRUE(events_of(r.chunks) == r.want) << r.name;
}

}  // namespace
