// The lines of a log that arrives in pieces are those of the whole text, wherever it is cut, and
// a line with no end in sight is held only up to its limit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.h"
#include "commands/run/watching/log_lines.h"

namespace logs_lines_test {
namespace {

using commands::watching::LineSplitter;

std::vector<std::string> split(const std::vector<std::string_view>& pieces, std::size_t limit) {
  std::vector<std::string> lines;
  LineSplitter splitter([&](const std::string& line) { lines.push_back(line); }, limit);
  for (auto piece : pieces) splitter.add(piece);
  splitter.finish();
  return lines;
}

TEST(LogLines, SplitAsTheWholeTextSplitsWhereverItIsCut) {
  const std::vector<std::string> texts = {
      "",
      "one line without an end",
      "a\r\nb\rc\nd",
      "x\n\ny\n\n",
      "\r\r\n\n\r",
      "v\vf\fs\x1cg\x1dr\x1e.",
      "nel\xc2\x85" "ls\xe2\x80\xa8" "ps\xe2\x80\xa9" "end",
      "lookalikes: \xc2\xc2\x85 \xe2\xe2\x80\xa8 \xe2\x80x \xc2x \xe2\x80\xe2\x80\xa9 \x85\xa8",
      "caf\xc3\xa9 \xf0\x9f\x98\x80\n",
  };
  // Runs of C1 controls and signs up to U+00BF, read several at a time: a NEL, or something that
  // is none of them, at each place of a run.
  std::vector<std::string> runs = texts;
  for (const std::string odd : {"\xc2\x85", "\xc2x", "\xc3\xa9", "\xc2\xc2\x85", "\n"}) {
    for (std::size_t at = 0; at < 12; ++at) {
      std::string run = at % 2 ? "\x1b]0;t" : "";
      for (std::size_t k = 0; k < 12; ++k) run += k == at ? odd : std::string("\xc2") + static_cast<char>(k % 2 ? 0x9c : 0xa0 + k);
      runs.push_back(run + "\n");
    }
  }
  for (const auto& text : runs) {
    const std::vector<std::string> whole = base::text::splitlines(text);
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
      std::string_view t(text);
      EXPECT_EQ(split({t.substr(0, cut), t.substr(cut)}, 1 << 20), whole) << text << " cut at " << cut;
    }
    std::vector<std::string_view> bytes;
    for (std::size_t i = 0; i < text.size(); ++i) bytes.push_back(std::string_view(text).substr(i, 1));
    EXPECT_EQ(split(bytes, 1 << 20), whole) << text << " byte by byte";
  }
}

TEST(LogLines, ALineLongerThanTheLimitKeepsItsStartAndSaysWhatWasDropped) {
  EXPECT_EQ(split({"0123456789", "abc\nshort"}, 8),
            (std::vector<std::string>{"01234567… [line cut: 5 bytes dropped]", "short"}));
  // A line break whose bytes come after the limit still ends the line; a character cut by the
  // limit goes whole.
  EXPECT_EQ(split({"abcd\xe2\x80", "\xa8" "e\xc3\xa9\xc3\xa9"}, 4),
            (std::vector<std::string>{"abcd", "e\xc3\xa9… [line cut: 2 bytes dropped]"}));
}

}  // namespace
}  // namespace logs_lines_test
