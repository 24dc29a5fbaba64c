// The shell's word splitter: backslashes survive, quotes open only where a value can begin.
#include "shell/tokenize.h"

#include <gtest/gtest.h>

#include "shell_fixture.h"

namespace {

using shell::repl::strip_quotes;
using shell::repl::tokenize;
using Words = std::vector<std::string>;

class Tokenize : public shell_test::ShellTest {};

TEST_F(Tokenize, SplitsAsTheShellReadsALine) {
  struct Row {
    std::string line;
    Words words;
  } rows[] = {
      {R"(use E:\kaggle\smoke)", {"use", R"(E:\kaggle\smoke)"}},
      {R"(push --message="a b")", {"push", "--message=a b"}},
      {"--title don't", {"--title", "don't"}},
      {R"(a"b"c)", {R"(a"b"c)"}},
      {R"("a b"c)", {"a bc"}},
      {"'my folder'", {"my folder"}},
      {R"("it's here")", {"it's here"}},
      {R"(x "")", {"x", ""}},
      {R"("""")", {R"("")"}},
      {R"(--dir="")", {"--dir="}},
      {R"(x="a"y)", {"x=ay"}},
      {R"("a"='b c')", {"a=b c"}},
      {"a'b c'd", {"a'b", "c'd"}},
      {"cmd # note", {"cmd", "#", "note"}},
      {"  push\tstatus  ", {"push", "status"}},
      {"", {}},
      {"   ", {}},
      {"a\u00a0b", {"a", "b"}},
      {"a\u3000b\u2028c", {"a", "b", "c"}},
      {"a\u200bb", {"a\u200bb"}},
      {"\xff \xfe\"x y\"", {"\xff", "\xfe\"x", "y\""}},  // bytes that are no UTF-8 are kept
  };
  for (const Row& r : rows) EXPECT_EQ(tokenize(r.line), r.words) << r.line;
  EXPECT_EQ(err(), "");
}

TEST_F(Tokenize, AnOpenQuoteGivesNoWordsAndOneErrorLine) {
  for (const char* line : {R"(push --message="a b)", "logs 'abc"}) {
    recapture();
    EXPECT_EQ(tokenize(line), Words{}) << line;
    EXPECT_EQ(err(), "✗  Unbalanced quotes — No closing quotation.\n");
  }
}

// A path holding blanks or quotes, once quoted, comes back as exactly that path.
TEST_F(Tokenize, QuotedPathsRoundTrip) {
  for (std::string path : {"/data/my folder", "/data/it's", R"(C:\Users\me\My Docs)", "/a/\"b\""}) {
    char quote = path.find('"') == std::string::npos ? '"' : '\'';
    EXPECT_EQ(tokenize("use " + std::string(1, quote) + path + quote), (Words{"use", path})) << path;
  }
}

TEST(StripQuotes, TakesOffOneMatchingPair) {
  struct Row {
    const char* token;
    const char* expected;
  } rows[] = {{R"("push")", "push"}, {"'x'", "x"}, {R"("")", ""}, {R"(")", R"(")"}, {R"('")", R"('")"},
              {"''''", "''"}, {"push", "push"}};
  for (const Row& r : rows) EXPECT_EQ(strip_quotes(r.token), r.expected) << r.token;
}

}  // namespace
