/*
 * Checks which output paths a filter of glob patterns lets through, and the regex text built from
 * the same two lists. A path passes when it matches some `only` pattern, or that list is empty,
 * and matches no `exclude` pattern. One test tries paths against the filter, the other pins the
 * regex character for character.
 */
#include "service/output_filter.h"

#include <gtest/gtest.h>

#include "base/text.h"

namespace {

TEST(OutputFilter, GlobsMatchThePathOrATailAfterASlash) {
  struct Row {
    // Where both lists match, `exclude` wins: "out/tmp.csv" fits "*.csv", but its tail "tmp.csv"
    // fits "tmp*", so it is refused.
    std::vector<std::string> only, exclude;
    const char* rel;
    bool passes;
  } rows[] = {
      {{"best.pt"}, {}, "best.pt", true},
      {{"best.pt"}, {}, "runs/weights/best.pt", true},
      {{"best.pt"}, {}, "notbest.pt", false},
      {{"best.pt"}, {}, "best.pt.bak", false},
      {{"runs/*"}, {}, "runs/a.txt", true},
      {{"runs/*"}, {}, "runs/x/y.bin", true},
      {{"runs/*"}, {}, "old/runs/a.txt", true},
      {{"runs/*"}, {}, "myruns/a.txt", false},
      {{"*.csv"}, {}, "A.CSV", false},  // case-sensitive
      {{"*.csv", "runs/*"}, {"tmp*"}, "out/a.csv", true},
      {{"*.csv", "runs/*"}, {"tmp*"}, "tmp1.csv", false},
      {{"*.csv", "runs/*"}, {"tmp*"}, "out/tmp.csv", false},
      {{"*.csv", "runs/*"}, {"tmp*"}, "notes.txt", false},
      {{}, {"*.pt"}, "model.pt", false},
      {{}, {"*.pt"}, "model.bin", true},
      {{"?.txt"}, {}, "a.txt", true},
      {{"?.txt"}, {}, "é.txt", true},  // one character, not one byte
      {{"?.txt"}, {}, "ab.txt", false},
      {{"[a-c]*"}, {}, "b1", true},
      {{"[!a-c]*"}, {}, "b1", false},
      {{"[!a-c]*"}, {}, "d1", true},
      {{"[]]x"}, {}, "]x", true},
      {{"[x"}, {}, "[x", true},  // no closing bracket: a plain "["
      {{"a*b*c"}, {}, "a-b-b-c", true},
      {{"a*b*c"}, {}, "a-b-b-", false},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(service::passes_output_filter(r.only, r.exclude, r.rel), r.passes)
        << r.rel << " only=" << base::text::join(r.only, ",") << " exclude=" << base::text::join(r.exclude, ",");
  }
  EXPECT_TRUE(service::glob_match("*", ""));
  // A range with its ends reversed is no error, it just fails to match.
  EXPECT_FALSE(service::glob_match("[z-a]", "m"));
}

TEST(OutputFilter, RegexTextOfTheFilter) {
  // No patterns give no regex at all, not one that matches everything.
  EXPECT_EQ(service::detail::output_filter_regex({}, {}), std::nullopt);
  EXPECT_EQ(service::detail::output_filter_regex({"*.csv"}, {}), R"(\A(?=(?:(?:.*/)?(?s:.*\.csv)\Z)))");
  EXPECT_EQ(service::detail::output_filter_regex({}, {"*.pt"}), R"(\A(?!(?:(?:.*/)?(?s:.*\.pt)\Z)))");
  // Patterns of one list are alternatives in one lookahead; lookaheads consume nothing, so both
  // checks start at \A.
  EXPECT_EQ(service::detail::output_filter_regex({"*.csv", "runs/*"}, {"tmp*"}),
            R"(\A(?=(?:(?:.*/)?(?s:.*\.csv)\Z|(?:.*/)?(?s:runs/.*)\Z))(?!(?:(?:.*/)?(?s:tmp.*)\Z)))");
}

}  // namespace
