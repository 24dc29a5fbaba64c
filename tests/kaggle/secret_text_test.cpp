// Finding credentials in texts from outside and hiding them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "kaggle/secret_text.h"

TEST(SecretText, HidesEveryTokenAndTheSecretsGiven) {
  const kaggle::http::Credentials pair{.username = "alice", .key = "0123456789abcdef"};
  const std::vector<std::string> pair_secrets = kaggle::secrets_of(pair);
  struct Row {
    const char* name;
    std::string text;
    std::vector<std::string> secrets;
    std::string shown;
  } rows[] = {
      {"a token", "Invalid token KGAT_0a1b2c3d4e5f60718293a4b5c6d7e8f9.", {}, "Invalid token ***."},
      {"tokens in any case, at both ends", "kgat_0a1b2c3d4e5f60718293a4b5c6d7e8f9 and Kgat_A1B2C3D4E5F60718293A4B5C6D7E8F90", {},
       "*** and ***"},
      {"the prefix alone is no token", "tokens begin KGAT_… or KGAT_", {}, "tokens begin KGAT_… or KGAT_"},
      {"a key", "bad key 0123456789abcdef!", pair_secrets, "bad key ***!"},
      {"the Basic header of the pair", "Authorization: Basic YWxpY2U6MDEyMzQ1Njc4OWFiY2RlZg==", pair_secrets,
       "Authorization: Basic ***"},
      {"a secret inside a longer token leaves no tail", "KGAT_abcdef0123456789abcdef0123456789", {"KGAT_abcdef0123"}, "***"},
      {"the token in use of any shape", "using KGAT_abc, not KGAT_abcd", {"KGAT_abc"}, "using ***, not ***d"},
      {"nothing to hide", "404 Not Found: no such kernel", pair_secrets, "404 Not Found: no such kernel"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(kaggle::hide_secrets(r.text, r.secrets), r.shown);
    EXPECT_EQ(kaggle::holds_secret(r.text, r.secrets), r.shown != r.text);
  }
}

// A token is known by the shape Kaggle issues: "KGAT_" in any case, then 32 hexadecimal digits,
// no letter or digit on either side. Names that begin so, and texts near that shape, are no token.
TEST(SecretText, ATokenIsKnownByItsShape) {
  const std::string hex32 = "0a1b2c3d4e5f60718293a4b5c6d7e8f9";
  struct Row {
    std::string text;
    std::string shown;
  } rows[] = {
      {"kgat_train.ipynb", "kgat_train.ipynb"},
      {"KGAT_model.ipynb", "KGAT_model.ipynb"},
      {"KGAT_baseline.py", "KGAT_baseline.py"},
      {"KGAT_v2.ipynb", "KGAT_v2.ipynb"},
      {"projects/kgat_recsys", "projects/kgat_recsys"},
      {"kgat_features", "kgat_features"},
      {"KGAT_v2 features", "KGAT_v2 features"},
      {"epoch 3 KGAT_recall@20=0.41", "epoch 3 KGAT_recall@20=0.41"},
      {"KGAT_trainingWithAttention_2024_final_v2", "KGAT_trainingWithAttention_2024_final_v2"},
      {"KGAT_results20241201final.ipynb", "KGAT_results20241201final.ipynb"},
      {"kgat_3f9a1c7e5b2d4f6a8c0e.ipynb", "kgat_3f9a1c7e5b2d4f6a8c0e.ipynb"},
      {"KGAT_" + hex32.substr(0, 31), "KGAT_" + hex32.substr(0, 31)},                  // 31 digits
      {"KGAT_" + hex32 + "a", "KGAT_" + hex32 + "a"},                                  // 33
      {"KGAT_" + hex32.substr(0, 31) + "g", "KGAT_" + hex32.substr(0, 31) + "g"},      // not hexadecimal
      {"xKGAT_" + hex32, "xKGAT_" + hex32},                                            // a longer run
      {"2kgat_" + hex32, "2kgat_" + hex32},
      {"KGAT_" + hex32, "***"},
      {"kgat_" + hex32 + " and Kgat_" + std::string(32, 'F'), "*** and ***"},
      {"data/KGAT_" + hex32 + "/x", "data/***/x"},
      {"--token=KGAT_" + hex32, "--token=***"},
      {"me@KGAT_" + hex32 + ".", "me@***."},
      {"KGAT_" + hex32 + "_tail", "***_tail"},
      {"x_KGAT_" + hex32, "x_***"},
      {"KGAT_KGAT_" + hex32, "KGAT_***"},
      {"é KGAT_" + hex32 + "é", "é ***é"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(kaggle::hide_secrets(r.text), r.shown);
    EXPECT_EQ(kaggle::holds_secret(r.text), r.shown != r.text);
  }
}

// A token is looked for in the text as a terminal shows it: whatever the screen drops between
// its characters (controls, escape sequences, format characters) leaves it a token, hidden whole
// with what stands inside it.
TEST(SecretText, ATokenIsFoundAsItIsShown) {
  const std::string head = "KGAT_0a1b2c3d4e5f6071", tail = "8293a4b5c6d7e8f9";
  const std::string inside[] = {
      "\x01", "\x7f", "\a", "\r", "\x1b[31m", "\x1b[0m", "\x1b[2J", "\x1b(B", "\xc2\x9b" "1m", "\xc2\x85",
      "\u200e", "\u202e", "\u2066", "\u200b", "\u200d", "\ufeff", "\x1b]8;;https://x.example/\x1b\\",
      "\x1b]0;title\a", "\x1b[31m\x01\u200b",
  };
  for (const std::string& in : inside) {
    SCOPED_TRACE(testing::PrintToString(in));
    EXPECT_EQ(kaggle::hide_secrets("failed: " + head + in + tail + " (x)"), "failed: *** (x)");
    EXPECT_EQ(kaggle::hide_printed_secrets("\x1b[1m" + head + in + tail + "\x1b[0m\n", {}), "\x1b[1m***\x1b[0m\n");
  }
  // What shows apart stays apart: a blank, a line break, a tab or a letter the screen shows.
  for (const char* apart : {" ", "\n", "\t", "x", "\u00e9"}) {
    EXPECT_EQ(kaggle::hide_secrets(head + apart + tail), head + apart + tail) << apart;
  }
  // A link's text is shown: a token there is one.
  EXPECT_EQ(kaggle::hide_secrets("\x1b]8;;https://k.example/\x1b\\" + head + tail + "\x1b]8;;\x1b\\"),
            "\x1b]8;;https://k.example/\x1b\\***\x1b]8;;\x1b\\");
  // The secrets given, and in what a run printed their pieces, alike.
  const std::vector<std::string> secrets = kaggle::secrets_of({.username = "alice", .key = "0123456789abcdef"});
  EXPECT_EQ(kaggle::hide_secrets("key 01234\x1b[32m56789abcdef!", secrets), "key ***!");
  EXPECT_EQ(kaggle::hide_printed_secrets("part 89ab\u200bcdef.", secrets), "part ***.");
  EXPECT_EQ(kaggle::hide_printed_secrets("part 89ab\u00e9cdef.", secrets), "part 89ab\u00e9cdef.");
}

// What the end of a text may begin, for the text that follows it to complete.
TEST(SecretText, TheStartOfATokenAtTheEndOfAText) {
  const std::string hex32 = "0a1b2c3d4e5f60718293a4b5c6d7e8f9";
  struct Row {
    std::string text;
    std::size_t held;
  } rows[] = {
      {"", 0},           {"printed k", 1},      {"printed KG", 2},      {"printed kGa", 3},
      {"printed KGAT", 4}, {"printed KGAT_", 5}, {"printed KGAT_ab12", 9}, {"x=kgat_0a1b", 9},
      {"printed KGAT_ab12\n", 0}, {"printed KGA_", 0}, {"printed g", 0}, {"ok.", 0},
      {"xkgat_0a1b", 0}, {"ok", 0}, {"KGAT_" + hex32, 37}, {"KGAT_" + hex32 + "0", 0}, {"KGAT_ab1g", 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(kaggle::token_start_at_end(r.text), r.held);
  }
}

// What a run printed may hold a secret put out in two parts: the pieces are hidden there.
TEST(SecretText, PrintedTextHidesThePiecesOfASecret) {
  const std::vector<std::string> secrets = kaggle::secrets_of({.username = "alice", .key = "0123456789abcdef"});
  EXPECT_EQ(kaggle::hide_printed_secrets("part 89abcdef, then 01234567 and 0123456789abcdef.", secrets),
            "part ***, then *** and ***.");
  EXPECT_EQ(kaggle::hide_printed_secrets("seven are no piece: 9abcdef", secrets), "seven are no piece: 9abcdef");
  EXPECT_EQ(kaggle::hide_secrets("part 89abcdef", secrets), "part 89abcdef");  // an answer's text: whole ones only
}

// The scan that passes most of a long log on one look hides what a look at every place hides:
// texts made of bits of the key, of its Basic form and of other text, the same every run.
TEST(SecretText, PiecesAreFoundWhereverTheyStand) {
  const std::vector<std::string> secrets =
      kaggle::secrets_of({.username = "alice", .key = "0f1e2d3c4b5a69788796a5b4c3d2e1f0"});
  auto every_place = [&](const std::string& text) {  // the same rule, one place after another
    std::vector<bool> hidden(text.size());
    for (std::size_t at = 0; at + kaggle::SECRET_PIECE <= text.size(); ++at) {
      for (const auto& secret : secrets) {
        if (secret.find(text.substr(at, kaggle::SECRET_PIECE)) == std::string::npos) continue;
        std::fill_n(hidden.begin() + static_cast<long>(at), kaggle::SECRET_PIECE, true);
      }
    }
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (!hidden[i]) out += text[i];
      else if (i == 0 || !hidden[i - 1]) out += kaggle::HIDDEN_SECRET;
    }
    return out;
  };
  const std::string others = "epoch 1/10 loss: 0.1234 acc=0f1e ";
  std::uint32_t seed = 12345;
  auto next = [&seed](std::uint32_t below) { return (seed = seed * 1103515245u + 12345u) / 65536u % below; };
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    for (int bit = 0; bit < 6; ++bit) {
      const std::string& from = next(3) == 0 ? others : secrets[next(2)];
      const std::size_t at = next(static_cast<std::uint32_t>(from.size()));
      text += from.substr(at, 1 + next(12));
    }
    ASSERT_EQ(kaggle::hide_printed_secrets(text, secrets), every_place(kaggle::hide_secrets(text, secrets))) << text;
  }
}

TEST(SecretText, SecretsOfCredentials) {
  EXPECT_EQ(kaggle::secrets_of({.token = "KGAT_t0ken"}), std::vector<std::string>{"KGAT_t0ken"});
  EXPECT_EQ(kaggle::secrets_of({.username = "bob", .key = "k3y5"}),
            (std::vector<std::string>{"k3y5", "Ym9iOmszeTU="}));
  // Too short to be anyone's key: hiding it would hide ordinary letters.
  EXPECT_EQ(kaggle::hide_secrets("kernel kept", kaggle::secrets_of({.username = "bob", .key = "k"})), "kernel kept");
}

TEST(SecretText, PiecesOfASecret) {
  const std::vector<std::string> secrets = {"KGAT_s3cr3t0123456789", "k3y5"};
  EXPECT_TRUE(kaggle::holds_secret_piece("push --dir 3t012345", secrets));  // eight in a row
  EXPECT_FALSE(kaggle::holds_secret_piece("push --dir t012345", secrets));  // seven are no piece
  EXPECT_TRUE(kaggle::holds_secret_piece("a k3y5 b", secrets));             // a short secret, whole
  EXPECT_FALSE(kaggle::holds_secret_piece("a k3y b", secrets));
  // A token's prefix is no secret: a name beginning like the token in use holds no piece of it,
  // but the token's start cut at the end of a line (a paste broken in two) does.
  const std::vector<std::string> token = {"KGAT_cafe0123456789abcdef"};
  EXPECT_FALSE(kaggle::holds_secret_piece("init KGAT_cafe_model.ipynb", token));
  EXPECT_FALSE(kaggle::holds_secret_piece("init KGAT_cafe012.ipynb", token));  // seven after the prefix
  EXPECT_TRUE(kaggle::holds_secret_piece("init KGAT_cafe0123.ipynb", token));  // eight
  EXPECT_TRUE(kaggle::holds_secret_piece("KGAT_cafe012", token));
  EXPECT_TRUE(kaggle::holds_secret_piece("dir KGAT_caf\n", token));
  EXPECT_FALSE(kaggle::holds_secret_piece("KGAT_ca", token));
}

