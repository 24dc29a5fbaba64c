// Reading the half-typed line: the reader the palette's test uses, the word-by-word reader
// that follows the shell's tokenizer, and writing a completed value back as one word.
#include "shell/completion/line.h"

#include <gtest/gtest.h>

namespace shell::completion {
namespace {

using Words = std::vector<std::string>;

TEST(SplitLine, FinishedTokensAndTheWordBeingTyped) {
  struct Row {
    const char* line;
    Words tokens;
    const char* word;
  } rows[] = {
      {"", {}, ""},
      {"   ", {}, ""},
      {"runtime us", {"runtime"}, "us"},
      {"runtime use ", {"runtime", "use"}, ""},
      {"convert C:\\Users\\me\\train.py", {"convert"}, "C:\\Users\\me\\train.py"},
      {"runtime remove \"my rt\" ", {"runtime", "remove", "my rt"}, ""},
      {"runtime use \"gp", {"runtime", "use"}, "gp"},             // open quote: split on blanks
      {"runtime use \"my gp", {"runtime", "use", "my"}, "gp"},
      {"runtime use \"", {"runtime", "use"}, ""},                 // a lone opening quote
      {"\"abc\"def", {"abc"}, "def"},                             // a closing quote ends a token
      {"a\tb\r\nc", {"a", "b"}, "c"},
      {"x\u00a0", {"x\u00a0"}, ""},                               // ends in white space, kept in the token
  };
  for (const Row& r : rows) {
    SplitLine got = split_line(r.line);
    EXPECT_EQ(got.tokens, r.tokens) << r.line;
    EXPECT_EQ(got.word, r.word) << r.line;
  }
}

TEST(SplitLine, UnquoteTakesOffAPairOrALoneOpeningQuote) {
  struct Row {
    const char* token;
    const char* bare;
  } rows[] = {
      {"\"abc\"", "abc"}, {"'abc'", "abc"}, {"\"", ""},        {"\"abc'", "abc'"},
      {"abc\"", "abc\""}, {"", ""},         {"'it\"s", "it\"s"}, {"a\"b\"", "a\"b\""},
  };
  for (const Row& r : rows) EXPECT_EQ(detail::unquote(r.token), r.bare) << r.token;
}

TEST(TypedWords, ReadAsTheShellWillWithTheWordsPlaceOnTheLine) {
  struct Row {
    const char* line;
    Words tokens;
    const char* word;
    size_t raw_length;
    std::optional<char> quote;
  } rows[] = {
      {"", {}, "", 0, {}},
      {"runtime use ", {"runtime", "use"}, "", 0, {}},
      {"runtime us", {"runtime"}, "us", 2, {}},
      {"use \"my fo", {"use"}, "my fo", 6, '"'},                          // still open
      {"use \"my folder/\"", {"use"}, "my folder/", 12, '"'},            // right after the closing quote
      {"use \"my folder/\"su", {"use"}, "my folder/su", 14, '"'},        // the word goes on after it
      {"use 'it''s", {"use"}, "it's", 6, '\''},
      {"push --message=\"a b", {"push"}, "--message=a b", 14, '"'},
      {"x \"\"", {"x"}, "", 2, '"'},
      {"a\"b c", {"a\"b"}, "c", 1, {}},                                  // a quote inside a word is a character
      {"use E:\\kaggle\\smoke", {"use"}, "E:\\kaggle\\smoke", 15, {}},
      {"a\u00a0b", {"a"}, "b", 1, {}},
  };
  for (const Row& r : rows) {
    TypedWords got = read_typed_words(r.line);
    EXPECT_EQ(got.tokens, r.tokens) << r.line;
    EXPECT_EQ(got.word, r.word) << r.line;
    EXPECT_EQ(got.raw_length, r.raw_length) << r.line;
    EXPECT_EQ(got.quote, r.quote) << r.line;
  }
}

TEST(QuoteWord, WrittenSoTheShellReadsBackOneWord) {
  struct Row {
    const char* value;
    std::optional<char> prefer;
    std::optional<std::string> written;
  } rows[] = {
      {"data/", {}, "data/"},
      {"don't", {}, "don't"},
      {"my folder/", {}, "\"my folder/\""},
      {"it's here", {}, "\"it's here\""},
      {"say \"hi\" now", {}, "'say \"hi\" now'"},
      {"\"start", {}, "'\"start'"},
      {"x=\"y", {}, "'x=\"y'"},
      {"a\u00a0b", {}, "\"a\u00a0b\""},
      {"gpu", '\'', "'gpu'"},
      {"it's", '\'', "\"it's\""},
      {"a\"b 'c", {}, std::nullopt},
  };
  for (const Row& r : rows) {
    auto written = quote_word(r.value, r.prefer);
    EXPECT_EQ(written, r.written) << r.value;
    if (!written) continue;
    TypedWords back = read_typed_words(*written);
    EXPECT_TRUE(back.tokens.empty()) << *written;
    EXPECT_EQ(back.word, r.value) << *written;
  }
}

}  // namespace
}  // namespace shell::completion
