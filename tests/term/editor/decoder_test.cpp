#include "term/editor/decoder.h"

#include <gtest/gtest.h>

namespace term::editor {
namespace {

std::string names(const std::vector<Key>& keys) {
  std::string out;
  for (const Key& k : keys) out += (out.empty() ? "" : " ") + k.name;
  return out;
}

struct Row {
  const char* name;
  std::string bytes;
  const char* keys;
};

TEST(KeyDecoder, DecodesBytesToKeyNames) {
  const Row rows[] = {
      {"ascii", "ab", "a b"},
      {"utf8", "\xC3\xA9\xE2\x94\x82", "\xC3\xA9 \xE2\x94\x82"},
      {"controls", std::string("\x01\x05\x17\x1f\x00", 5), "C-a C-e C-w C-_ C-@"},
      {"enter tab backspace", "\r\t\x7f\x08", "enter tab backspace C-h"},
      {"arrows csi", "\x1b[A\x1b[B\x1b[C\x1b[D", "up down right left"},
      {"arrows ss3", "\x1bOA\x1bOH\x1bOF", "up home end"},
      {"tilde keys", "\x1b[1~\x1b[3~\x1b[4~\x1b[5~\x1b[6~\x1b[15~", "home delete end pageup pagedown f5"},
      {"modified", "\x1b[1;5C\x1b[1;3D\x1b[1;2A\x1b[3;5~", "C-right M-left S-up C-delete"},
      {"shift tab", "\x1b[Z", "S-tab"},
      {"alt keys", "\x1b" "b\x1b\x7f\x1b\r\x1b" "3", "M-b M-backspace M-enter M-3"},
      {"escape then arrow", "\x1b\x1b[A", "escape up"},
      {"ignored sequences", "\x1b[I\x1b[?1;2c\x1b[<0;3;4M" "x", "x"},
      {"invalid utf8", "\xff" "a\xC3(", "\xEF\xBF\xBD a \xEF\xBF\xBD ("},
  };
  for (const Row& row : rows) {
    KeyDecoder d;
    std::vector<Key> keys = d.feed(row.bytes);
    auto flushed = d.flush();
    keys.insert(keys.end(), flushed.begin(), flushed.end());
    EXPECT_EQ(names(keys), row.keys) << row.name;
  }
}

TEST(KeyDecoder, PrintableKeysTypeThemselvesOtherKeysTypeNothing) {
  KeyDecoder d;
  auto keys = d.feed("x\x1b[A");
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0], Key::typed("x"));
  EXPECT_EQ(keys[1].text, "");
}

TEST(KeyDecoder, HoldsIncompleteSequencesUntilMoreBytesOrAFlush) {
  KeyDecoder d;
  EXPECT_TRUE(d.feed("\x1b").empty());
  EXPECT_TRUE(d.pending());
  EXPECT_EQ(names(d.feed("[")), "");
  EXPECT_EQ(names(d.feed("1;5")), "");
  EXPECT_EQ(names(d.feed("D")), "C-left");
  EXPECT_FALSE(d.pending());

  EXPECT_TRUE(d.feed("\xE2\x94").empty());  // half a box-drawing character
  EXPECT_EQ(names(d.feed("\x82")), "\xE2\x94\x82");

  // The time-out: a lone Escape is the Escape key.
  d.feed("\x1b");
  EXPECT_EQ(names(d.flush()), "escape");
  EXPECT_FALSE(d.pending());
}

TEST(KeyDecoder, BracketedPasteIsOneKeyWhoseTextIsKeptAsIs) {
  KeyDecoder d;
  auto keys = d.feed("\x1b[200~ls \x1b[A\r\n");
  EXPECT_TRUE(keys.empty());
  EXPECT_FALSE(d.pending()) << "a paste waits for its end marker, never for a time-out";
  keys = d.feed("-la\x1b[20");
  EXPECT_TRUE(keys.empty());
  keys = d.feed("1~x");
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0], Key::paste("ls \x1b[A\r\n-la"));
  EXPECT_EQ(keys[1], Key::typed("x"));
}

TEST(KeyDecoder, PasteKeepsNulAndMendsBadUtf8) {
  KeyDecoder d;
  auto keys = d.feed(std::string("\x1b[200~a\0b\xff\x1b[201~", 16));
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].text, std::string("a\0b\xEF\xBF\xBD", 6));
}

TEST(KeyDecoder, AHugePasteIsHandedOnInParts) {
  KeyDecoder d;
  std::string big(KeyDecoder::kMaxPaste + 10, 'z');
  auto keys = d.feed("\x1b[200~" + big);
  ASSERT_EQ(keys.size(), 1u);
  keys = d.feed("\x1b[201~");
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].name, "paste");
}

TEST(KeyScript, NamesKeysInAngleBrackets) {
  auto keys = keys_from_script("a<C-a><<é<enter>");
  ASSERT_EQ(keys.size(), 5u);
  EXPECT_EQ(keys[0], Key::typed("a"));
  EXPECT_EQ(keys[1], Key::named("C-a"));
  EXPECT_EQ(keys[2], Key::typed("<"));
  EXPECT_EQ(keys[3], Key::typed("\xC3\xA9"));
  EXPECT_EQ(keys[4], Key::named("enter"));
}

}  // namespace
}  // namespace term::editor
