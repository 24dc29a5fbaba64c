// What every reading of a log's texts leaves open, read a byte at a time: each sequence read
// whole by the screen and by a terminal that reads beyond ASCII and string ends its own way, or
// its start alone and the rest drawn.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "base/shown_opens.h"
#include "base/shown_view.h"

namespace {

using base::shown::Open;
using base::shown::Opens;

std::uint16_t kinds(std::initializer_list<Open> open) {
  std::uint16_t out = 0;
  for (const Open kind : open) out |= static_cast<std::uint16_t>(1U << static_cast<int>(kind));
  return out;
}

TEST(ShownOpens, EachReadingsOpenSequencesAndFreeEnd) {
  std::string c1_line = "\x1b]0;t";
  for (int c = 0x80; c < 0xA0; ++c) c1_line += std::string("\xc2") + static_cast<char>(c);
  const struct Row {
    const char* name;
    std::uint16_t before;
    std::string text;
    std::uint16_t open;
    bool free;
  } rows[] = {
      {"plain text ending in a letter", 0, "loss 0.3a", 0, false},
      {"a lone ESC", 0, "x\x1b", kinds({Open::Escape, Open::SkippingEscape}), true},
      {"a colour change", 0, "\x1b[1;32mok ", 0, true},
      {"a CSI left open: its start alone draws the digit", 0, "\x1b[3", kinds({Open::CsiParameters, Open::SkippingCsiParameters}), false},
      {"a CSI broken off by a letter beyond ASCII", 0, "\x1b[3\xc3\xa9", kinds({Open::SkippingCsiParameters}), true},
      {"an 8-bit CSI broken off so", 0, "\xc2\x9b\xc3\xa9", 0, true},
      {"a window title", 0, "\x1b]0;t", kinds({Open::Osc}), false},
      {"a DCS ended by the 8-bit ST, on the screen only", 0, "\xc2\x90q\xc2\x9c", kinds({Open::StringToSt}), true},
      {"a check mark holds no ST", 0, "\x1b_a\xe2\x9c\x93", kinds({Open::String, Open::StringToSt}), true},
      {"controls inside an ESC, then an APC cut by CAN", 0, "\x1b\x07_q\x18", kinds({Open::StringToSt}), true},
      {"C1 controls after a window title", 0, c1_line + "\n",
       kinds({Open::Osc, Open::String, Open::StringToSt}), true},
      {"strings left open end at ESC \\", kinds({Open::String, Open::StringToSt, Open::Osc}), "abc\x1b\\", 0, true},
      {"a DCS cut by CAN on the screen only, an ESC last", 0, "\x1bPq\x18x\x1b", kinds({Open::Escape, Open::SkippingEscape, Open::StringToStEsc}),
       true},
      {"a string's ESC left open ends it at a backslash first", kinds({Open::StringToStEsc}), "\\ab", 0, false},
      {"and at no other byte", kinds({Open::StringToStEsc}), "a\x1b", kinds({Open::Escape, Open::SkippingEscape, Open::StringToStEsc}), true},
      {"an ESC left open takes its final byte", kinds({Open::Escape, Open::SkippingEscape}), "7ab", 0, false},
  };
  Opens opens;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    for (const bool free : {false, true}) {
      Opens::State state{r.before, free};
      ASSERT_TRUE(opens.read(r.text, state));
      EXPECT_EQ(state.open, r.open);
      EXPECT_EQ(state.free, r.free);
    }
  }
}

// What read tells beside the steps: each watched byte has a byte of the second set right after
// it, whether it is a lead 0xC2, what follows one, or the text's last byte.
TEST(ShownOpens, TellsWhetherEachWatchedByteIsFollowed) {
  auto watch = [](std::string first, std::string then) {
    Opens::Watch w;
    for (const char c : first) w.first[static_cast<unsigned char>(c)] = true;
    for (const char c : then) w.then[static_cast<unsigned char>(c)] = true;
    return w;
  };
  const Opens::Watch watches[] = {watch("k0", " ;"), watch("\xc2", "\x85"), watch("\x85", "k"), watch("\x85\xa9", " ")};
  const std::string texts[] = {"", "k", "k ", "ak;0 ", "ak;0", "\xc2\x85", "\xc2\x85k", "x\xc2\x85 \xc2\xa9 ", "\xc2\xa9",
                               "\x1b]0;t\xc2\x85k\xc2\x9c" "0;", "\xc2\x85\xc2\x85k"};
  Opens opens;
  for (const Opens::Watch& w : watches) {
    for (const std::string& text : texts) {
      SCOPED_TRACE(testing::PrintToString(text));
      bool expected = true;
      for (std::size_t k = 0; k < text.size(); ++k) {
        const auto c = static_cast<unsigned char>(text[k]);
        if (w.first[c] && (k + 1 == text.size() || !w.then[static_cast<unsigned char>(text[k + 1])])) expected = false;
      }
      for (int again = 0; again < 2; ++again) {  // steps worked out, then known
        Opens::State state;
        bool followed = !expected;
        ASSERT_TRUE(opens.read(text, state, w, followed));
        EXPECT_EQ(followed, expected);
      }
    }
  }
}

}  // namespace
