// The one search for credentials in what a run printed: over texts that come one after another
// (a log's events), as a terminal shows them, each credential hidden whole however it is cut and
// whatever a terminal does not draw is put inside it; a text whose end may begin one waits for
// the texts after it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kaggle/log_mask.h"
#include "kaggle/secret_text.h"
#include "support/credential_samples.h"

namespace {

const std::string TOKEN = "KGAT_0a1b2c3d4e5f60718293a4b5c6d7e8f9";
const std::string KEY = testing_support::made_up_hex(32, 7);

// The texts as the mask hands them out, once the log has ended.
std::vector<std::string> masked(const std::vector<std::string>& texts, const std::vector<std::string>& secrets = {}) {
  std::vector<std::string> out;
  kaggle::LogMask mask(secrets, [&](std::string_view text, bool) { out.emplace_back(text); });
  for (const std::string& text : texts) mask.add(text);
  mask.finish();
  return out;
}

std::string joined(const std::vector<std::string>& texts) {
  std::string out;
  for (const std::string& text : texts) out += text;
  return out;
}

// Every credential form, cut into 1, 2, 3 and 10 texts at every place, with each thing a
// terminal does not draw at every cut: the texts show it nowhere, HIDDEN_SECRET where it starts.
TEST(LogMask, EveryCredentialIsHiddenWhateverIsPutInsideAndWhereverItIsCut) {
  for (const testing_support::CredentialForm& c : testing_support::credential_forms()) {
    const std::size_t n = c.text.size();
    for (const auto& [name, inside] : testing_support::undrawn()) {
      SCOPED_TRACE(c.name + " with " + name);
      // The places cut: each place once for two texts, and every place in turn for more.
      std::vector<std::vector<std::size_t>> cuts;
      for (std::size_t at = 1; at < n; ++at) cuts.push_back({at});
      for (std::size_t parts : {3u, 10u}) {
        const std::size_t step = n / parts;
        for (std::size_t first = 1; first <= step; ++first) {
          std::vector<std::size_t> places;
          for (std::size_t k = 0; k + 1 < parts; ++k) places.push_back(first + k * step);
          cuts.push_back(places);
        }
      }
      for (const std::vector<std::size_t>& places : cuts) {
        std::vector<std::string> texts = {"a "};
        std::string once = "a ";  // the same in one text
        std::size_t from = 0;
        for (std::size_t at : places) {
          texts.back() += c.text.substr(from, at - from) + inside;
          once += c.text.substr(from, at - from) + inside;
          texts.emplace_back();
          from = at;
        }
        texts.back() += c.text.substr(from) + " b\n";
        once += c.text.substr(from) + " b\n";
        ASSERT_EQ(joined(masked(texts, c.present)), "a *** b\n") << testing::PrintToString(texts);
        ASSERT_EQ(joined(masked({once}, c.present)), "a *** b\n") << testing::PrintToString(once);
      }
    }
  }
}

// Two different things a terminal does not draw at the cuts of a credential, in turn: one read
// whole by a screen and shown by a file, the other swallowing characters on a screen and shown
// by a file. Every credential form, cut at two places and more, in one text and in texts cut
// after each thing or inside it: hidden whole.
TEST(LogMask, ACredentialIsHiddenWhateverMixOfUndrawnThingsIsPutInside) {
  for (const testing_support::CredentialForm& c : testing_support::credential_forms()) {
    const std::size_t n = c.text.size();
    std::vector<std::vector<std::size_t>> cuts;
    for (std::size_t at = 1; at + 1 < n; ++at) {
      for (std::size_t gap : {1u, 2u, 7u, 16u}) {
        if (at + gap < n) cuts.push_back({at, at + gap});
      }
    }
    for (std::size_t parts : {4u, 10u}) {
      for (std::size_t first = 1; first <= n / parts; ++first) {
        std::vector<std::size_t> places;
        for (std::size_t k = 0; k + 1 < parts; ++k) places.push_back(first + k * (n / parts));
        cuts.push_back(places);
      }
    }
    for (const testing_support::UndrawnPair& pair : testing_support::undrawn_pairs()) {
      for (bool swapped : {false, true}) {
        SCOPED_TRACE(c.name + " with " + pair.name + (swapped ? ", the second first" : ""));
        for (const std::vector<std::size_t>& places : cuts) {
          // Three ways into texts: one text; a text ending after each thing put inside; a text
          // ending inside each thing, where it is longer than a byte.
          std::vector<std::string> whole = {"a "}, after = {"a "}, inside = {"a "};
          std::size_t from = 0;
          for (std::size_t k = 0; k < places.size(); ++k) {
            const std::string& thing = (k % 2 == 0) != swapped ? pair.first : pair.second;
            const std::string part = c.text.substr(from, places[k] - from);
            whole.back() += part + thing;
            after.back() += part + thing;
            after.emplace_back();
            inside.back() += part + thing.substr(0, thing.size() / 2);
            inside.push_back(thing.substr(thing.size() / 2));
            from = places[k];
          }
          for (std::vector<std::string>* texts : {&whole, &after, &inside}) {
            texts->back() += c.text.substr(from) + " b\n";
            ASSERT_EQ(joined(masked(*texts, c.present)), "a *** b\n") << testing::PrintToString(*texts);
          }
        }
      }
    }
  }
}

TEST(LogMask, ATokenAcrossTextsIsHiddenWhereItStarts) {
  const std::string token = TOKEN;
  struct Row {
    const char* name;
    std::vector<std::string> texts;
    std::vector<std::string> shown;
  } rows[] = {
      {"cut inside the prefix", {"using KG", "AT" + token.substr(4) + " now\n"}, {"using ***", " now\n"}},
      {"in three texts", {"a " + token.substr(0, 8), token.substr(8, 20), token.substr(28) + " b"}, {"a ***", "", " b"}},
      {"a whole token in one text, the end of another", {"x " + token, "\n" + token.substr(0, 10)},
       {"x ***", "\n" + token.substr(0, 10)}},
      {"a token at the very end", {"x " + token}, {"x ***"}},
      {"a name across texts is no token", {"saved KGAT_mo", "del.ipynb\n"}, {"saved KGAT_mo", "del.ipynb\n"}},
      {"a token that runs on is no token", {"x " + token.substr(0, 20), token.substr(20) + "a\n"},
       {"x " + token.substr(0, 20), token.substr(20) + "a\n"}},
      {"no token", {"epoch 1\n", "epoch 2\n"}, {"epoch 1\n", "epoch 2\n"}},
      {"a colour change inside, across texts", {"x \x1b[1m" + token.substr(0, 9) + "\x1b[31m", token.substr(9) + "\x1b[0m y"},
       {"x \x1b[1m***", "\x1b[0m y"}},
      {"an escape sequence cut between texts", {"x " + token.substr(0, 9) + "\x1b[3", "1m" + token.substr(9) + " y"},
       {"x ***", " y"}},
      {"a text without anything between", {"x " + token.substr(0, 9), "", token.substr(9) + " y"}, {"x ***", "", " y"}},
      {"a token before a byte that is no UTF-8, drawn as a sign, and digits after it", {"x " + token + "\xff" "a1 y"},
       {"x ***\xef\xbf\xbd" "a1 y"}},
      {"a colour change cut after its ESC, a blank before it in a text of its own",
       {"x " + token + " b", " ", "\x1b", "[31m" + token + " y"}, {"x *** b", " ", "\x1b", "[31m*** y"}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(masked(r.texts), r.shown);
  }
}

// A text goes out as soon as nothing after it can make it part of a credential: one whose end
// may begin one, however short that end, waits for the texts that decide; those before the first
// that the end stands in go on. Past the wait, the texts go on with only what may begin one
// hidden, and the rest of a credential found later is still hidden.
TEST(LogMask, ATextWaitsOnlyWhileItsEndMayBeginACredential) {
  const std::string key = KEY;
  std::vector<std::string> out;
  kaggle::LogMask mask({key}, [&](std::string_view text, bool) { out.emplace_back(text); });
  auto step = [&](const std::string& text, std::vector<std::string> now) {
    out.clear();
    mask.add(text);
    EXPECT_EQ(out, now) << text;
  };
  step("epoch 1\n", {"epoch 1\n"});
  step("key " + key.substr(0, 1), {});  // one character of the key
  step(key.substr(1, 3), {});
  step(key.substr(4) + " used", {"key ***", "", " used"});
  step("rss 512 K", {});  // may begin a token
  step("\n", {"rss 512 K", "\n"});
  step("token KGAT_0a", {});
  step("x", {"token KGAT_0a", "x"});
  step("a " + key.substr(0, 5), {});
  step("b " + key.substr(0, 5), {"a " + key.substr(0, 5)});  // the end lies in the last alone
  mask.clear();  // forgotten: nothing of it goes out
  EXPECT_EQ(mask.held(), 0u);
  step("more\n", {"more\n"});

  out.clear();
  mask.add("start " + key.substr(0, 4));
  mask.add("\x1b[0m");
  EXPECT_EQ(out.size(), 0u);
  const std::string bells(kaggle::LONGEST_TOKEN_WAIT, '\a');
  mask.add(bells);  // nothing shown, but too long to wait for
  EXPECT_EQ(out, (std::vector<std::string>{"start ***", "\x1b[0m", bells}));  // what may begin the key goes out hidden
  mask.add(key.substr(4) + " used\n");
  EXPECT_EQ(out.back(), " used\n");
  EXPECT_EQ(mask.held(), 0u);
  // The same for a token, read as the screen shows it and every way.
  for (const std::string& between : {std::string("\u200b"), std::string("\x1b[0m")}) {
    out.clear();
    mask.add("A " + TOKEN.substr(0, 21));
    std::string wait;
    while (wait.size() < kaggle::LONGEST_TOKEN_WAIT) wait += between;
    mask.add(wait);
    mask.add(TOKEN.substr(21) + " Z\n");
    EXPECT_EQ(joined(out), "A ***" + wait + " Z\n");
  }
}

// Every secret a run may meet at once, its credentials from every source present.
std::vector<std::string> every_secret() {
  std::vector<std::string> secrets;
  for (const testing_support::CredentialForm& c : testing_support::credential_forms()) {
    secrets.insert(secrets.end(), c.present.begin(), c.present.end());
  }
  return secrets;
}

// Rows of a run's own text, more than two waits' worth.
std::vector<std::string> plain_rows() {
  std::vector<std::string> rows;
  for (std::size_t bytes = 0; bytes < 2 * kaggle::LONGEST_TOKEN_WAIT + 4096;) {
    rows.push_back("row " + std::to_string(rows.size()) + ": loss 0.1234 - accuracy 0.9876 " + std::string(160, '.') + "\n");
    bytes += rows.back().size();
  }
  return rows;
}

// Past the wait only the drawn characters that may begin a credential go out hidden: not the
// string sequence after them that one reading leaves open, nor the rows after it, however many
// waits they fill. The same for a credential printed a character a text with a bare ESC after
// each (which may begin a string sequence): it shows in no reading, and the rows after it are
// shown as they came.
TEST(LogMask, PastTheWaitOnlyWhatMayBeginACredentialIsHidden) {
  const std::vector<std::string> secrets = every_secret(), rows = plain_rows();
  auto rows_lost = [&](const std::vector<std::string>& out, std::size_t first) {
    std::size_t lost = 0;
    for (std::size_t k = 0; k < rows.size(); ++k) lost += out.at(first + k) != rows[k];
    return lost;
  };
  const std::pair<const char*, std::string> sequences[] = {
      {"a DCS ended by BEL", "\x1bPq\a"},
      {"a PM ended by BEL", "\x1b^x\a"},
      {"a DCS ended by the 8-bit ST", "\x1bPq\xc2\x9c"},
      {"an APC ended by the 8-bit ST", "\x1b_x\xc2\x9c"},
      {"an SOS ended by the 8-bit ST", "\x1bXx\xc2\x9c"},
  };
  for (const testing_support::CredentialForm& c : testing_support::credential_forms()) {
    for (const auto& [name, sequence] : sequences) {
      SCOPED_TRACE(c.name + ", its first character, then " + name);
      std::vector<std::string> texts = {"epoch " + c.text.substr(0, 1) + sequence};
      texts.insert(texts.end(), rows.begin(), rows.end());
      const std::vector<std::string> out = masked(texts, secrets);
      ASSERT_EQ(out.size(), texts.size());
      EXPECT_EQ(out[0], "epoch ***" + sequence);
      EXPECT_EQ(rows_lost(out, 1), 0u);
    }
    SCOPED_TRACE(c.name + ", a character a text with a bare ESC after each");
    std::vector<std::string> texts;
    for (char ch : c.text) texts.push_back(std::string(1, ch) + "\x1b");
    texts.insert(texts.end(), rows.begin(), rows.end());
    const std::vector<std::string> out = masked(texts, secrets);
    ASSERT_EQ(out.size(), texts.size());
    std::string head = joined({out.begin(), out.begin() + static_cast<std::ptrdiff_t>(c.text.size())});
    EXPECT_TRUE(head.starts_with(kaggle::HIDDEN_SECRET)) << testing::PrintToString(head);
    std::erase(head, '\x1b');
    EXPECT_TRUE(kaggle::token_spans(head + rows[0]).empty()) << head;
    for (std::size_t at = 0; !c.present.empty() && at + 8 <= c.text.size(); ++at) {
      EXPECT_EQ(head.find(c.text.substr(at, 8)), std::string::npos) << head;
    }
    EXPECT_EQ(rows_lost(out, c.text.size()), 0u);
  }
}

// The wait counts from a credential's start inside a text too: its first character, a string
// sequence one reading leaves open, two waits of rows, and its rest after the sequence's end,
// in one text or cut between two. The start alone goes out hidden, the rows as they came, the
// rest hidden as it comes. The start may stand anywhere in its text, after a wait's worth or more.
TEST(LogMask, TheWaitCountsFromAStartInsideItsOwnText) {
  const std::vector<std::string> secrets = every_secret();
  const std::string rows = joined(plain_rows()), after = " end> and more\n";
  for (const testing_support::CredentialForm& c : testing_support::credential_forms()) {
    for (const std::string& sequence : {std::string("\x1bPq\a"), std::string("\x1b_x\xc2\x9c")}) {
      for (const std::string& lead : {std::string("epoch "), std::string(kaggle::LONGEST_TOKEN_WAIT + 10, '.') + "\n"}) {
        const std::string start = lead + c.text.substr(0, 1), rest = "\x1b\\" + c.text.substr(1) + after;
        const std::vector<std::vector<std::string>> layouts = {
            {start + sequence + rows, rest}, {start + sequence + rows + rest}, {start, sequence + rows + rest}};
        for (const std::vector<std::string>& texts : layouts) {
          SCOPED_TRACE(c.name + " then " + testing::PrintToString(sequence) + " after " + std::to_string(lead.size()) +
                       " bytes, in texts of " + std::to_string(texts[0].size()) + " bytes and on");
          EXPECT_EQ(joined(masked(texts, secrets)), lead + "***" + sequence + rows + "\x1b\\" + after);
        }
      }
    }
  }
}

// A credential is hidden from its first drawn character to its last, with what lies between:
// what a reading takes in after its last character is no part of it. Here a reading reads each
// U+009B (or ESC) with the character after it as one sequence, which swallows the credential's
// end, the blank and the "e" after it, and joins the "n" to what it showed of the credential.
TEST(LogMask, WhatAReadingTakesInAfterACredentialIsNoPartOfIt) {
  const std::vector<std::string> secrets = every_secret();
  const std::string after = " end> and more text\n";
  for (const testing_support::CredentialForm& c : testing_support::credential_forms()) {
    for (const std::string& sequence : {std::string("\xc2\x9b"), std::string("\x1b")}) {
      for (std::size_t last : {5u, 8u}) {
        SCOPED_TRACE(c.name + ", its last " + std::to_string(last) + " characters each with " + testing::PrintToString(sequence));
        std::vector<std::string> texts = {"<r " + c.text.substr(0, c.text.size() - last)};
        for (std::size_t k = c.text.size() - last; k < c.text.size(); ++k) texts.push_back(c.text.substr(k, 1) + sequence);
        texts.push_back(after);
        EXPECT_EQ(joined(masked(texts, secrets)), "<r ***" + sequence + after);
        EXPECT_EQ(joined(masked({joined(texts)}, secrets)), "<r ***" + sequence + after);
      }
    }
  }
}

// What a terminal does not draw is read the way a screen reads it and the way a file shown in a
// pager reads it: a credential either reading shows is hidden.
TEST(LogMask, BothReadingsOfAnEscapeAreSearched) {
  const std::string token = TOKEN;
  struct Row {
    const char* name;
    std::string text;
  } rows[] = {
      {"a CSI of eight bits whose final byte is the token's", "x " + token.substr(0, 12) + "\xc2\x9b" + token.substr(12)},
      {"a DCS of eight bits that never ends", "x " + token.substr(0, 12) + "\xc2\x90" + token.substr(12)},
      {"an ESC before a digit", "x " + token.substr(0, 12) + "\x1b" + token.substr(12)},
      {"a colour change of eight bits", "x " + token.substr(0, 12) + "\xc2\x9b" "1m" + token.substr(12)},
      {"a link's address", "x \x1b]8;;https://e.example/" + token + "\x1b\\link\x1b]8;;\x1b\\"},
      {"the clipboard's text", "x \x1b]52;c;" + token + "\x07"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string shown = joined(masked({r.text, " y\n"}));
    EXPECT_TRUE(kaggle::token_spans(shown).empty()) << testing::PrintToString(shown);
    EXPECT_NE(shown.find(kaggle::HIDDEN_SECRET), std::string::npos) << testing::PrintToString(shown);
  }
  // A DCS, SOS, PM or APC cut by an ESC ends there on the screen, but only at "ESC \\" for
  // another terminal, in its 8-bit form as in its 7-bit one, controls run inside its ESC or
  // not: whole, in one text or a character a text.
  for (const std::string start : {"\x1bP", "\xc2\x90", "\xc2\x98", "\xc2\x9e", "\xc2\x9f", "\x1b\x07P", "\x1b\x01\x7f_"}) {
    SCOPED_TRACE(testing::PrintToString(start));
    std::vector<std::string> texts = {"x " + token.substr(0, 1), start + "q\x1b", "row 0: loss\n", "\x1b\\"};
    for (char c : token.substr(1)) texts.emplace_back(1, c);
    texts.emplace_back(" end> and more\n");
    std::string one;
    for (const std::string& text : texts) one += text;
    for (const std::string& shown : {joined(masked(texts)), joined(masked({one}))}) {
      EXPECT_EQ(shown.find(token.substr(1)), std::string::npos) << testing::PrintToString(shown);
      EXPECT_NE(shown.find(std::string(kaggle::HIDDEN_SECRET) + " end> and more\n"), std::string::npos)
          << testing::PrintToString(shown);
    }
  }
  // The same with CAN, SUB or "ESC 7" inside, which cut it on the screen only, and its "ESC \\"
  // cut between texts: the token, or a key a few characters a text, shows whole to the other
  // terminal.
  for (const std::string start : {"\x1bPq", "\x1b_a", "\xc2\x90q"}) {
    for (const std::string inside : {"\x18", "\x1a", "\x1b" "7"}) {
      SCOPED_TRACE(testing::PrintToString(start + inside));
      const std::string cut = start + inside + "x\x1b";
      EXPECT_EQ(joined(masked({"x " + token.substr(0, 10) + cut, "\\" + token.substr(10) + " end\n"})), "x *** end\n");
      EXPECT_EQ(joined(masked({"x " + KEY.substr(0, 7) + cut, "\\" + KEY.substr(7, 7), KEY.substr(14, 7), KEY.substr(21, 7), KEY.substr(28) + " end\n"}, {KEY})),
                "x *** end\n");
    }
  }
  // A stray start of a string sequence hides nothing of the lines after it.
  EXPECT_EQ(joined(masked({"x \xc2\x90 y\n", "then " + token + "\n"})), "x \xc2\x90 y\nthen ***\n");
}

// After a sequence left open, which a file shows and the screen sets aside, every credential
// form cut at every place, and a character a text: hidden whole, however little of it a text
// holds, and at its end.
TEST(LogMask, ACredentialAfterASequenceLeftOpenIsHiddenWhereverItIsCut) {
  for (const testing_support::CredentialForm& c : testing_support::credential_forms()) {
    for (const std::string open : {"\xc2\x90", "\x1b_", "\x1b]", "\xc2\x9f"}) {
      SCOPED_TRACE(c.name + " after " + testing::PrintToString(open));
      std::vector<std::vector<std::string>> cuts;
      for (std::size_t at = 1; at < c.text.size(); ++at) {
        cuts.push_back({"a " + open + c.text.substr(0, at), c.text.substr(at) + " b\n"});
      }
      cuts.push_back({"a " + open});
      for (char ch : c.text) cuts.back().emplace_back(1, ch);
      cuts.back().emplace_back(" b\n");
      for (const std::vector<std::string>& texts : cuts) {
        ASSERT_EQ(joined(masked(texts, c.present)), "a " + open + "*** b\n") << testing::PrintToString(texts);
      }
    }
  }
}

// What a terminal does not draw between a whole token and the letters after it, or before it
// and the letters before: the screen runs the token on into them, but a file or a pager shows a
// sign there, which bounds it. Hidden, in one text and cut on either side of what stands there.
TEST(LogMask, ATokenIsBoundedWhereAFileShowsWhatTheScreenSetsAside) {
  for (const auto& [name, thing] : testing_support::undrawn()) {
    SCOPED_TRACE(name);
    const std::vector<std::vector<std::string>> cuts = {
        {"x " + TOKEN + thing + "abc\n"}, {"x " + TOKEN, thing + "abc\n"}, {"x " + TOKEN + thing, "abc\n"},
        {"abc" + thing + TOKEN + " y\n"}, {"abc", thing + TOKEN + " y\n"}, {"abc" + thing, TOKEN + " y\n"}};
    for (const std::vector<std::string>& texts : cuts) {
      const std::string shown = joined(masked(texts));
      EXPECT_NE(shown.find(kaggle::HIDDEN_SECRET), std::string::npos) << testing::PrintToString(shown);
      EXPECT_EQ(shown.find(TOKEN.substr(12, 8)), std::string::npos) << testing::PrintToString(shown);
    }
  }
}

// A held credential printed straight after a token of Kaggle's shape, or before one: the token
// runs on into its letters as printed, but once the credential is hidden it would stand whole
// beside the mark. Hidden with it, in one text, cut at every place and a character a text, read
// as the screen shows it and with a sequence other readers read otherwise before it.
TEST(LogMask, ATokenIsBoundedByACredentialFoundBesideIt) {
  std::vector<testing_support::CredentialForm> forms = testing_support::credential_forms();
  forms.erase(forms.begin());  // the token's shape alone: no credential beside it to be found
  const std::string held = "KGAT_" + testing_support::made_up_hex(32, 3);
  forms.push_back({"the token in use, of Kaggle's shape", held, {held}});
  for (const testing_support::CredentialForm& c : forms) {
    for (bool token_first : {true, false}) {
      for (const std::string before : {"x ", "\xc2\x9b" "1mx "}) {
        SCOPED_TRACE(c.name + (token_first ? ", the token first" : ", the token after it") + ", after " + testing::PrintToString(before));
        const std::string both = token_first ? TOKEN + c.text : c.text + TOKEN;
        const std::string shown = before + (token_first ? "***" : "******") + " end\n";
        std::vector<std::vector<std::string>> cuts = {{before + both + " end\n"}};
        for (std::size_t at = 1; at < both.size(); ++at) cuts.push_back({before + both.substr(0, at), both.substr(at) + " end\n"});
        cuts.push_back({before});
        for (char ch : both) cuts.back().emplace_back(1, ch);
        cuts.back().emplace_back(" end\n");
        for (const std::vector<std::string>& texts : cuts) {
          ASSERT_EQ(joined(masked(texts, c.present)), shown) << testing::PrintToString(texts);
        }
      }
    }
  }
}

// Whether a token stands free is decided by what stands beside it as shown, across texts too:
// a letter or digit at the end of the text before, a secret found beside it (whole, or a run of
// its pieces), whatever the texts' cuts.
TEST(LogMask, WhatStandsBesideATokenAcrossTextsDecidesIt) {
  const std::string held = "KGAT_" + std::string(31, 'a') + "0";  // a token in use, of Kaggle's shape
  struct Row {
    const char* name;
    std::vector<std::string> texts, secrets;
    std::string shown;
  } rows[] = {
      {"between two keys, the second cut in its start", {"x " + KEY + TOKEN + KEY.substr(0, 4), KEY.substr(4) + " end\n"}, {KEY},
       "x ****** end\n"},
      {"after a run of a key's pieces, an escape after it", {"x " + KEY.substr(3, 10) + TOKEN + "\x1b[0m end\n"}, {KEY},
       "x ******\x1b[0m end\n"},
      {"after a carriage return, the text before ending in a digit", {"loss 0.1 100", "\r" + TOKEN, "\x1b[0m done\n"}, {},
       "loss 0.1 100\r***\x1b[0m done\n"},
      {"after a zero-width space, the text before ending in a digit", {"id 4", "\u200b" + TOKEN, "\u200b end\n"}, {},
       "id 4\u200b***\u200b end\n"},
      {"running on from the text before", {"abc", TOKEN + " end\n"}, {}, "abc" + TOKEN + " end\n"},
      {"running on from the text before, the log's last", {"zq", TOKEN}, {}, "zq" + TOKEN},
      {"after the last character of a key, as letters", {"x c" + TOKEN + "\x1bk"}, {KEY}, "x c" + TOKEN + "\x1bk"},
      {"running on from a name ending as the token in use does", {"kgat_" + std::string(32, '0') + TOKEN + "\x1bk"}, {held},
       "kgat_" + std::string(32, '0') + TOKEN + "\x1bk"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(joined(masked(r.texts, r.secrets)), r.shown);
  }
}

// Names near a token's shape, and pieces of words like a key's, are left as they are.
TEST(LogMask, WhatIsNoCredentialGoesOnAsItIs) {
  const std::vector<std::string> texts = {"KGAT_model.ipynb\n", "kgat_features ", "KGAT_v2\n", "saved KGAT_results20241201final\n",
                                          "loss 0.1234 acc 0.9876\n", "\x1b[32mok\x1b[0m █████ 50% é\n"};
  EXPECT_EQ(masked(texts, {KEY}), texts);
}

}  // namespace
