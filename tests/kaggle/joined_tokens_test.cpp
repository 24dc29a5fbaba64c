// A token a run printed across the events of its log: found over their joined texts and
// hidden whole, in the events as they come and in the log's JSON text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.h"
#include "kaggle/joined_tokens.h"
#include "kaggle/secret_text.h"

namespace {

// Five characters of prefix and 32 hex digits, 37 in all; the rows below cut it by these
// positions, so changing its length or digits shifts what each row tests.
const std::string TOKEN = "KGAT_0a1b2c3d4e5f60718293a4b5c6d7e8f9";

// Adds the texts in order and takes them all back at once, so a start still waiting at the end
// comes out too, as it was if no whole token followed. The result has one entry for each text
// added, even where hiding the token leaves it empty.
std::vector<std::string> joined(const std::vector<std::string>& texts) {
  kaggle::JoinedTokens tokens;
  for (const auto& text : texts) tokens.add(text);
  return tokens.take();
}

TEST(JoinedTokens, ATokenAcrossTextsIsHiddenWhereItStarts) {
  // `shown` pairs with `texts` entry by entry. The stars stand in the text where the token starts,
  // and later texts lose only their share of it: cut 8, 20 and 9 characters long, the token leaves
  // "a ***", "" and " b". Escape sequences, control and format characters inside the token go with
  // it, while those before its first or after its last character stay.
  struct Row {
    const char* name;
    std::vector<std::string> texts;
    std::vector<std::string> shown;
  } rows[] = {
      {"cut inside the prefix", {"using KG", "AT_0a1b2c3d4e5f60718293a4b5c6d7e8f9 now\n"}, {"using ***", " now\n"}},
      {"cut after 14 characters", {"using " + TOKEN.substr(0, 14), TOKEN.substr(14) + "\n"}, {"using ***", "\n"}},
      {"in three texts", {"a " + TOKEN.substr(0, 8), TOKEN.substr(8, 20), TOKEN.substr(28) + " b"}, {"a ***", "", " b"}},
      {"a whole token in one text, the end of another", {"x " + TOKEN, "\n" + TOKEN.substr(0, 10)}, {"x ***", "\n" + TOKEN.substr(0, 10)}},
      {"a name across texts is no token", {"saved KGAT_mo", "del.ipynb\n"}, {"saved KGAT_mo", "del.ipynb\n"}},
      {"no token", {"epoch 1\n", "epoch 2\n"}, {"epoch 1\n", "epoch 2\n"}},
      {"a colour change inside, across texts", {"x \x1b[1m" + TOKEN.substr(0, 9) + "\x1b[31m", TOKEN.substr(9) + "\x1b[0m y"},
       {"x \x1b[1m***", "\x1b[0m y"}},
      {"a control and a format character inside", {"x " + TOKEN.substr(0, 6) + "\x01", "\u200b" + TOKEN.substr(6)},
       {"x ***", ""}},
      {"a colour change inside one text", {"x " + TOKEN.substr(0, 20) + "\x1b[31m" + TOKEN.substr(20), "\n"},
       {"x ***", "\n"}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(joined(r.texts), r.shown);
  }
}

TEST(JoinedTokens, WaitsWhileTheEndMayBeginAToken) {
  kaggle::JoinedTokens tokens;
  tokens.add("epoch 1\n");
  EXPECT_FALSE(tokens.waiting());
  // A single letter is enough to wait, in either case: the k here and the gat_ added below make
  // one token, though written in lower case.
  tokens.add("token k");
  EXPECT_TRUE(tokens.waiting());
  tokens.add("between", false);  // not searched: decides nothing
  EXPECT_TRUE(tokens.waiting());
  tokens.add("gat_0a1b2c3d4e5f60718293a4b5c6d7e8f9");
  EXPECT_TRUE(tokens.waiting());  // the token may go on
  tokens.add(" end");
  EXPECT_FALSE(tokens.waiting());
  // The token is joined from the second and fourth texts past the unsearched one, which comes back
  // untouched in its place. The fourth is left empty but still counted.
  EXPECT_EQ(tokens.take(), (std::vector<std::string>{"epoch 1\n", "token ***", "between", "", " end"}));
  EXPECT_TRUE(tokens.empty());
  // The same object is used again after take(), so nothing of the earlier texts may carry over
  // into this wait.
  tokens.add(std::string(kaggle::LONGEST_TOKEN_WAIT, 'x') + " token k");
  EXPECT_TRUE(tokens.waiting());  // a long text came whole: its end waits all the same
  tokens.add(std::string(kaggle::LONGEST_TOKEN_WAIT, 'k'));
  EXPECT_FALSE(tokens.waiting());  // held long enough behind it: it goes on
}

// Texts before the last are settled once what may begin a token lies in the last alone.
TEST(JoinedTokens, TakesTheTextsBeforeTheLastOnceTheyAreSettled) {
  struct Row {
    const char* name;
    std::vector<std::string> texts;
    // What take_settled() hands out, which is never the last text. In "x KG", "A" the open start
    // reaches back into the first text, so nothing is settled; a whole token at the very end holds
    // back the text before it as well.
    std::vector<std::string> settled;
  } rows[] = {
      {"each ends in K", {"a 1 K", "b 2 K", "c 3 K"}, {"a 1 K", "b 2 K"}},
      {"a token runs into the last", {"x " + TOKEN.substr(0, 14), TOKEN.substr(14) + " y K"}, {"x ***"}},
      {"the start runs back into the first", {"x KG", "A"}, {}},
      {"the last ends in a token that may go on", {"x K", " " + TOKEN}, {}},
      {"one text", {"x K"}, {}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    kaggle::JoinedTokens tokens;
    for (const auto& text : r.texts) tokens.add(text);
    EXPECT_EQ(tokens.take_settled(), r.settled);
    // Handing out the settled texts must not lose the open start in the last one, or a token
    // completed by the next text would be shown.
    EXPECT_TRUE(tokens.waiting());
  }
  // The last text stays, its start hidden where the token ran into it.
  kaggle::JoinedTokens tokens;
  tokens.add("x " + TOKEN.substr(0, 14));
  // This text ends one token and begins another: its first 23 characters complete the 14 before
  // them, and KGAT_0a1b then leaves a start with 4 of its 32 digits.
  tokens.add(TOKEN.substr(14) + " y KGAT_0a1b");
  EXPECT_EQ(tokens.take_settled(), std::vector<std::string>{"x ***"});
  // Brings the other 28 digits, 4 + 28 = 32, so the second token is whole only if the last text
  // was kept with its start.
  tokens.add("2c3d4e5f60718293a4b5c6d7e8f9 z");
  // The first text is not handed out a second time, and the text that stayed has lost the 23
  // characters of the earlier token.
  EXPECT_EQ(tokens.take(), (std::vector<std::string>{" y ***", " z"}));
}

// A finished log's JSON text, the token printed in two events, fed in two pieces cut anywhere:
// the token is hidden in the events' texts, the JSON around them as it was.
TEST(SplitTokenMask, HidesATokenPrintedAcrossEventsWhereverTheTextIsCut) {
  auto event = [](const std::string& text) {
    return base::Json{{"stream_name", "stdout"}, {"time", 1.5}, {"data", text}};
  };
  auto log = [](const std::vector<base::Json>& events) { return base::Json(events).dump(); };
  struct Row {
    const char* name;
    std::string text;
    std::string shown;
  } rows[] = {
      {"cut inside the prefix", log({event("token KGA"), event("T" + TOKEN.substr(4) + "\n")}),
       log({event("token ***"), event("\n")})},
      {"cut after 14 characters", log({event("token " + TOKEN.substr(0, 14)), event(TOKEN.substr(14) + "\n")}),
       log({event("token ***"), event("\n")})},
      {"an event without text between", log({event(TOKEN.substr(0, 9)), {{"time", 2}}, event(TOKEN.substr(9))}),
       log({event("***"), {{"time", 2}}, event("")})},
      {"the text first in its event, escapes before and after",
       R"([{"data":"a\n\")" + TOKEN.substr(0, 12) + R"("},{"data":")" + TOKEN.substr(12) + R"(\t\"z"}])",
       R"([{"data":"a\n\"***"},{"data":"\t\"z"}])"},
      {"a name across events is no token", log({event("saved KGAT_mo"), event("del.ipynb\n")}),
       log({event("saved KGAT_mo"), event("del.ipynb\n")})},
      {"other members are not the text", log({{{"stream_name", TOKEN.substr(0, 9)}, {"data", TOKEN.substr(9)}}}),
       log({{{"stream_name", TOKEN.substr(0, 9)}, {"data", TOKEN.substr(9)}}})},
      {"a member named as the text begins is not the text",
       log({{{"database", TOKEN.substr(0, 9)}}, {{"dat", TOKEN.substr(0, 9)}}, event(TOKEN.substr(9))}),
       log({{{"database", TOKEN.substr(0, 9)}}, {{"dat", TOKEN.substr(0, 9)}}, event(TOKEN.substr(9))})},
      {"an array among the events is no event", R"([{"data":"x"},[")" + TOKEN.substr(0, 9) + R"(",")" + TOKEN.substr(9) + R"("]])",
       R"([{"data":"x"},[")" + TOKEN.substr(0, 9) + R"(",")" + TOKEN.substr(9) + R"("]])"},
      {"a colour change inside, across events", log({event("token " + TOKEN.substr(0, 9) + "\x1b[31m"), event(TOKEN.substr(9) + "\x1b[0m\n")}),
       log({event("token ***"), event("\x1b[0m\n")})},
      {"a colour change inside one event", log({event("token " + TOKEN.substr(0, 20) + "\x1b[1;31m" + TOKEN.substr(20) + "\n")}),
       log({event("token ***\n")})},
      {"what the screen drops inside, written as escapes",
       R"([{"data":"a \u0001)" + TOKEN.substr(0, 12) + R"(\u200b\u007f\r"},{"data":"\b)" + TOKEN.substr(12, 20) + R"(\u0037)" + TOKEN.substr(33) + R"(\n"}])",
       R"([{"data":"a \u0001***"},{"data":"\n"}])"},
      {"an escaped backslash is no escape",
       log({event("token " + TOKEN.substr(0, 20) + "\\u001b" + TOKEN.substr(20))}),
       log({event("token " + TOKEN.substr(0, 20) + "\\u001b" + TOKEN.substr(20))})},
      {"plain text goes on as it is", "token " + TOKEN.substr(0, 9) + "\n" + TOKEN.substr(9),
       "token " + TOKEN.substr(0, 9) + "\n" + TOKEN.substr(9)},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // Runs from 0 to the size itself, so the first or the second piece is empty at the two ends
    // and every escape, quote and member name is cut at each of its bytes.
    for (std::size_t cut = 0; cut <= r.text.size(); ++cut) {
      std::string shown;
      // A new mask for every cut, since one carries its place in the JSON and its waiting text
      // from piece to piece.
      kaggle::SplitTokenMask mask([&](std::string_view piece) { shown += piece; });
      mask.feed(r.text.substr(0, cut));
      mask.feed(r.text.substr(cut));
      // Gives out what still waits for a continuation; without it a text that ends in a possible
      // start would come out short.
      mask.finish();
      ASSERT_EQ(shown, r.shown) << cut;
    }
  }
  // What may begin a token is all that waits for the next event.
  std::string shown;
  kaggle::SplitTokenMask mask([&](std::string_view piece) { shown += piece; });
  // The piece stops inside a string, and its \n is the two-character JSON escape, which has to
  // come out as written.
  mask.feed(R"([{"data": "epoch 1\n"}, {"data": "token kga)");
  EXPECT_EQ(shown, R"([{"data": "epoch 1\n"}, {"data": "token )");
  mask.reset();  // the text starts afresh
  mask.feed(R"([{"data": "again"}])");
  // The held "kga" is gone from the output: reset() drops it instead of giving it out, and the new
  // text is read from its opening bracket.
  EXPECT_EQ(shown, R"([{"data": "epoch 1\n"}, {"data": "token [{"data": "again"}])");
}

}  // namespace
